#include "convert/markdown_inlines.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace tolvaris {
namespace {

using Kind = Inline::Kind;

bool merges_with_neighbour(Kind kind) {
    // Neighbouring highlight and small-caps stretches stay apart, as pandoc
    // writes them; the other formats flow together.
    return kind == Kind::Emph || kind == Kind::Strong || kind == Kind::Underline ||
           kind == Kind::Strike || kind == Kind::Super || kind == Kind::Sub;
}

void concat(Inlines& left, Inlines right);

// Appends one inline, merging it with the last: words join, spaces collapse,
// equal formats become one.
void append_one(Inlines& left, Inline&& next) {
    if (left.empty()) {
        left.push_back(std::move(next));
        return;
    }
    Inline& last = left.back();
    if (last.kind == Kind::Space && next.kind == Kind::Space)
        return;
    // A line break absorbs a space on either side: "a", Space, LineBreak, Space, "b" ends as "a",
    // LineBreak, "b".
    if (last.kind == Kind::Space && next.kind == Kind::LineBreak) {
        last.kind = Kind::LineBreak;
    } else if (last.kind == Kind::LineBreak && next.kind == Kind::Space) {
    } else if (last.kind == Kind::Str && next.kind == Kind::Str) {
        last.text += next.text;
    } else if (last.kind == next.kind && merges_with_neighbour(last.kind)) {
        // Merging the children applies the same rules at the inner seam: bold "a" and bold "b"
        // become one bold "ab", not "**a****b**".
        concat(last.children, std::move(next.children));
    } else {
        left.push_back(std::move(next));
    }
}

// Appends `right` to `left`, merging the two inlines that meet.
void concat(Inlines& left, Inlines right) {
    if (right.empty())
        return;
    if (left.empty()) {
        left = std::move(right);
        return;
    }
    // Only the seam can need merging, as each side was already joined within itself. The front
    // element is moved from but stays in `right`, so the rest is taken from begin() + 1.
    append_one(left, std::move(right.front()));
    left.insert(left.end(), std::make_move_iterator(right.begin() + 1),
                std::make_move_iterator(right.end()));
}

// One layer of formatting: a format, or a link with its target.
// Trivial, so that a stack of them costs nothing to set up.
struct Layer {
    Kind kind;
    const QString* target;
    // Compares target pointers, not their text: two links are the same layer only when they point
    // at the same QString.
    bool operator==(const Layer&) const = default;
};

bool is_layer(const Inline& node) {
    return node.is_format() || node.kind == Kind::Link;
}

// Layers of one inline, outermost first; a fixed capacity keeps the joining
// of runs free of allocations. Deeper stacks than this never arise from real
// runs; beyond it the rest stays content.
class LayerStack {
public:
    static constexpr int kCapacity = 16;
    [[nodiscard]] bool full() const { return size_ == kCapacity; }
    // Does not check the capacity. unstack and layers_of test full() first, and a stack filtered
    // from another cannot outgrow it.
    void push_back(Layer layer) { items_[static_cast<size_t>(size_++)] = std::move(layer); }
    [[nodiscard]] const Layer* begin() const { return items_.data(); }
    [[nodiscard]] const Layer* end() const { return items_.data() + size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] int size() const { return size_; }
    [[nodiscard]] const Layer& operator[](int idx) const {
        return items_[static_cast<size_t>(idx)];
    }

private:
    std::array<Layer, kCapacity> items_; // the first size_ are set
    int size_ = 0;
};

// An inline taken apart; wrap_layers(layers, content) puts it together again.
struct Unstacked {
    LayerStack layers;
    Inlines content;
};

Layer layer_of(const Inline& node) {
    // Formats get a null target, so that two of the same kind compare equal.
    return {node.kind, node.kind == Kind::Link ? node.target : nullptr};
}

// Peels the layers off an inline as long as each wraps a single inline.
Unstacked unstack(Inline node) {
    Unstacked result;
    // Bold around italic "a" gives the layers Strong, Emph and the content "a". Bold around "a"
    // and an italic "b" stops at Strong, with both items as content.
    while (is_layer(node) && !result.layers.full()) {
        result.layers.push_back(layer_of(node));
        if (node.children.size() != 1) {
            result.content = std::move(node.children);
            return result;
        }
        // The child lives inside `node`, so it is moved to a temporary first; assigning it
        // directly would overwrite the parent that owns it.
        Inline inner = std::move(node.children.front());
        node = std::move(inner);
    }
    result.content.push_back(std::move(node));
    return result;
}

// The layers unstack would peel off, without taking the inline apart.
LayerStack layers_of(const Inline& node) {
    // Must stop at the same points as unstack, because combine_pair finds the shared layers with
    // one and takes the inlines apart with the other.
    LayerStack layers;
    const Inline* current = &node;
    while (is_layer(*current) && !layers.full()) {
        layers.push_back(layer_of(*current));
        if (current->children.size() != 1)
            break;
        current = &current->children.front();
    }
    return layers;
}

bool contains(const LayerStack& layers, const Layer& layer) {
    return std::find(layers.begin(), layers.end(), layer) != layers.end();
}

LayerStack without(const LayerStack& layers, const LayerStack& removed) {
    LayerStack rest;
    for (const Layer& layer : layers)
        if (!contains(removed, layer))
            rest.push_back(layer);
    return rest;
}

// Wraps content in layers, outermost first. Empty content drops every layer
// but highlights, which pandoc keeps as empty spans.
Inlines wrap_layers(const LayerStack& layers, Inlines content) {
    // Fixed before the loop: once a highlight has been wrapped round nothing, `content` is no
    // longer empty, yet the layers further out must still be dropped.
    const bool empty = content.empty();
    // Goes from the innermost layer outwards, so that the first layer of the stack ends up
    // outside.
    for (int idx = layers.size() - 1; idx >= 0; --idx) {
        const Layer& layer = layers[idx];
        if (empty && layer.kind != Kind::Mark)
            continue;
        Inline node;
        node.kind = layer.kind;
        node.target = layer.target;
        node.children = std::move(content);
        // A moved-from container has an unspecified value; clearing it makes it empty before the
        // new node goes in.
        content.clear();
        content.push_back(std::move(node));
    }
    return content;
}

// Moves a space at the end (or start) of a formatted inline outside it.
Inlines space_out(Inline node, bool at_end) {
    if (!is_layer(node))
        return {std::move(node)};
    Unstacked parts = unstack(std::move(node));
    Inlines& content = parts.content;
    const auto is_space = [](const Inline& item) { return item.kind == Kind::Space; };
    if (content.empty() || !is_space(at_end ? content.back() : content.front()))
        return wrap_layers(parts.layers, std::move(content));
    // However many spaces stood at that edge, one is put back outside. Bold "a", Space becomes
    // bold "a" followed by a Space; content that was only spaces loses its formats, a highlight
    // excepted.
    if (at_end) {
        while (!content.empty() && is_space(content.back()))
            content.pop_back();
    } else {
        const auto first_word = std::find_if_not(content.begin(), content.end(), is_space);
        content.erase(content.begin(), first_word);
    }
    Inlines wrapped = wrap_layers(parts.layers, std::move(content));
    Inline space;
    space.kind = Kind::Space;
    if (at_end)
        wrapped.push_back(std::move(space));
    else
        wrapped.insert(wrapped.begin(), std::move(space));
    return wrapped;
}

Inlines combine(Inlines left, Inlines right);

Inlines combine_pair(Inline left, Inline right) {
    const LayerStack left_layers = layers_of(left);
    const LayerStack right_layers = layers_of(right);
    // The shared layers keep the left side's order. Bold italic "a" beside italic bold "b"
    // therefore gives one bold italic "ab", however the right side was nested.
    LayerStack shared;
    for (const Layer& layer : left_layers)
        if (contains(right_layers, layer))
            shared.push_back(layer);
    // With no format in common, spaces at the seam belong to neither side; once outside, two that
    // meet collapse into one.
    if (shared.empty()) {
        Inlines out = space_out(std::move(left), true);
        concat(out, space_out(std::move(right), false));
        return out;
    }
    Unstacked a = unstack(std::move(left));
    Unstacked b = unstack(std::move(right));
    // Bold "a" and bold italic "b" share Strong, so the result is a single bold that holds "a" and
    // an italic "b". The recursion ends because each round takes the shared layers off both sides.
    return wrap_layers(shared,
                       combine(wrap_layers(without(a.layers, shared), std::move(a.content)),
                               wrap_layers(without(b.layers, shared), std::move(b.content))));
}

Inlines combine(Inlines left, Inlines right) {
    if (left.empty())
        return right;
    if (right.empty())
        return left;
    // Plain text meeting plain text only joins: the common case, done
    // without taking anything apart.
    if (!is_layer(left.back()) && !is_layer(right.front())) {
        concat(left, std::move(right));
        return left;
    }
    // Only the two inlines that meet are taken apart; everything before and after them is carried
    // over as it is.
    Inline last = std::move(left.back());
    left.pop_back();
    Inline first = std::move(right.front());
    right.erase(right.begin());
    concat(left, combine_pair(std::move(last), std::move(first)));
    concat(left, std::move(right));
    return left;
}

// Highlights, links, superscripts and subscripts are not listed and keep their edge spaces.
bool sheds_spaces(Kind kind) {
    return kind == Kind::Emph || kind == Kind::Strong || kind == Kind::Underline ||
           kind == Kind::Strike || kind == Kind::SmallCaps;
}

// Moves spaces at the edges of emphasis, bold, underline and strike-through
// outside them, innermost first, as the markdown must be written: "**a **b"
// would not read back as bold "a ".
Inlines shed_edge_spaces(Inlines inlines) {
    Inlines out;
    for (Inline& node : inlines) {
        // Children go first, so a space shed by an inner format arrives at the edge of the outer
        // one and is shed there too. An image's description is left as it is.
        if (!node.children.empty() && node.kind != Kind::Image)
            node.children = shed_edge_spaces(std::move(node.children));
        if (!sheds_spaces(node.kind)) {
            append_one(out, std::move(node));
            continue;
        }
        Inlines& children = node.children;
        // Both flags are read before anything is removed. A lone Space sets both, and append_one
        // then collapses the two spaces into one.
        const bool leading = !children.empty() && children.front().kind == Kind::Space;
        const bool trailing = !children.empty() && children.back().kind == Kind::Space;
        while (!children.empty() && children.back().kind == Kind::Space)
            children.pop_back();
        while (!children.empty() && children.front().kind == Kind::Space)
            children.erase(children.begin());
        Inline space;
        space.kind = Kind::Space;
        if (leading)
            append_one(out, Inline(space));
        // A format that held only spaces is dropped, so no empty pair such as "****" is written.
        if (!children.empty())
            append_one(out, std::move(node));
        if (trailing)
            append_one(out, std::move(space));
    }
    return out;
}

// --- Writing ---------------------------------------------------------------

bool is_word_char(QChar ch) {
    return ch.isLetterOrNumber();
}

// Curly quotes, dashes and the ellipsis are written in their plain-text
// spellings, which pandoc reads back as the same characters.
const char* plain_spelling(char16_t ch) {
    // write_text calls this only for codes from U+2013 to U+2026; a spelling added outside that
    // range needs the test there widened.
    switch (ch) {
    case u'\u2018':
    case u'\u2019':
        return "'";
    case u'\u201C':
    case u'\u201D':
        return "\"";
    case u'\u2014':
        return "---";
    case u'\u2013':
        return "--";
    case u'\u2026':
        return "...";
    default:
        return nullptr;
    }
}

// ASCII characters that need a look: those always escaped and those escaped
// or respelled by their neighbours.
constexpr auto kSpecialAscii = [] {
    // A lookup table keeps the test for ordinary characters to one read. A character with its own
    // case in write_text must be listed here, or that case is not reached.
    std::array<bool, 128> table{};
    for (const char ch :
         {'\\', '`', '*', '[', ']', '<', '>', '|', '^', '~', '$', '"', '\'', '_', '@', '-', '.'})
        table[static_cast<size_t>(ch)] = true;
    return table;
}();

void write_text(QString& out, const QString& text, bool block_start) {
    const qsizetype length = text.size();
    qsizetype idx = 0;
    if (block_start) {
        // What would begin a heading, a list item or an ordered list item.
        if (text.startsWith(QLatin1Char('#'))) {
            out += QLatin1String("\\#");
            idx = 1;
        } else if ((text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) &&
                   (length == 1 || text.at(1).isSpace())) {
            // Only the backslash is written and idx stays 0, so the sign itself is copied by the
            // loop below.
            out += QLatin1Char('\\');
        } else {
            // "12. ", "iv) ", "a. ": an ordered list marker; its delimiter is escaped.
            qsizetype marker = 0;
            // Counts at most nine characters. A ten-digit number therefore has a digit where the
            // delimiter would be and is not taken for a marker.
            const auto all = [&](auto&& accept) {
                qsizetype count = 0;
                while (count < length && count < 9 && accept(text.at(count)))
                    ++count;
                return count;
            };
            marker = all([](QChar ch) { return ch.isDigit(); });
            if (marker == 0)
                marker = all([](QChar ch) {
                    // The letters are not checked for a well-formed numeral: "civil. " counts as a
                    // marker too and only gains a backslash.
                    return QStringView(u"ivxlcdm").contains(ch) ||
                           QStringView(u"IVXLCDM").contains(ch);
                });
            // One lower-case letter is enough, but a capital counts only as a roman numeral: "b. "
            // is escaped, "B. " is not.
            if (marker == 0 && length > 1 && text.at(0) >= QLatin1Char('a') &&
                text.at(0) <= QLatin1Char('z'))
                marker = 1;
            if (marker > 0 && marker < length &&
                (text.at(marker) == QLatin1Char('.') || text.at(marker) == QLatin1Char(')')) &&
                (marker + 1 == length || text.at(marker + 1).isSpace())) {
                // "12. x" writes "12" and the backslash here; the loop goes on from the delimiter,
                // which gives "12\. x".
                out += text.left(marker);
                out += QLatin1Char('\\');
                idx = marker;
            }
        }
    }
    // Ordinary characters are copied in stretches; only the few that need
    // an escape or a plain spelling are looked at one by one.
    const QStringView view(text);
    // Start of the text not yet copied; flush writes from here up to a given index.
    qsizetype stretch = idx;
    const auto flush = [&](qsizetype upto) {
        if (upto > stretch)
            out += view.mid(stretch, upto - stretch);
    };
    for (; idx < length; ++idx) {
        const char16_t code = text.at(idx).unicode();
        // The test for code < 128 also guards the table index.
        const bool special = (code < 128 && kSpecialAscii[code]) ||
                             (code >= 0x2013 && code <= 0x2026 && plain_spelling(code) != nullptr);
        if (!special)
            continue;
        flush(idx);
        // The special character is written below by its own case, so the next stretch begins after
        // it.
        stretch = idx + 1;
        const QChar ch = text.at(idx);
        // Neighbours are looked up within this text only. At either end they are null characters,
        // which are neither letters nor digits.
        const QChar next = idx + 1 < length ? text.at(idx + 1) : QChar();
        const QChar previous = idx > 0 ? text.at(idx - 1) : QChar();
        if (const char* plain = plain_spelling(code)) {
            out += QLatin1String(plain);
            continue;
        }
        switch (code) {
        case u'_':
            // An underscore inside a word cannot open emphasis: "snake_case" stays as it is, "_a"
            // becomes "\_a".
            if (!(is_word_char(previous) && is_word_char(next)))
                out += QLatin1Char('\\');
            out += ch;
            break;
        case u'@':
            // At the start or after a space, "@name" would be read as a citation; "a@b" is left
            // alone.
            if ((idx == 0 || previous == QLatin1Char(' ')) &&
                (is_word_char(next) || next == QLatin1Char('_')))
                out += QLatin1Char('\\');
            out += ch;
            break;
        case u'-':
            // Two hyphens would read back as a dash, so "--" is written "\--": the first is
            // escaped and the second no longer has a hyphen after it.
            if (next == QLatin1Char('-'))
                out += QLatin1Char('\\');
            out += ch;
            break;
        case u'.':
            if (next == QLatin1Char('.') && idx + 2 < length &&
                text.at(idx + 2) == QLatin1Char('.')) {
                // One backslash keeps three dots from becoming an ellipsis. All three are consumed
                // here, so a fourth dot is looked at afresh.
                out += QLatin1String("\\...");
                idx += 2;
                stretch = idx + 1;
            } else {
                out += ch;
            }
            break;
        // Straight quotes come here and are escaped, while curly ones are written bare, so the two
        // stay distinct when read back.
        default: // always escaped
            out += QLatin1Char('\\');
            out += ch;
        }
    }
    flush(length);
}

void write(QString& out, const Inlines& inlines, bool block_start);

void write_wrapped(QString& out, const Inline& node, const char* open, const char* close) {
    out += QLatin1String(open);
    // The opening mark already stands before the text, so it can no longer begin a block.
    write(out, node.children, false);
    out += QLatin1String(close);
}

const QString& target_of(const Inline& link) {
    static const QString kNone;
    return link.target != nullptr ? *link.target : kNone;
}

bool is_autolink(const Inline& link) {
    if (link.children.size() != 1 || link.children.front().kind != Kind::Str)
        return false;
    const QString& text = link.children.front().text;
    const QString& target = target_of(link);
    // An e-mail link shows the bare address, while its target has "mailto:" in front.
    if (text != target && QStringLiteral("mailto:") + text != target)
        return false;
    const qsizetype colon = target.indexOf(QLatin1Char(':'));
    // Requires a scheme of at least two letters: "c:" has its colon at index 1 and does not count,
    // nor does a target without a colon. A space would break the angle-bracket form.
    return colon > 1 && !target.contains(QLatin1Char(' '));
}

void write_node(QString& out, const Inline& node, bool block_start) {
    switch (node.kind) {
    case Kind::Str:
        write_text(out, node.text, block_start);
        break;
    case Kind::Space:
        out += QLatin1Char(' ');
        break;
    case Kind::LineBreak:
        // A backslash before the newline is pandoc's hard line break.
        out += QLatin1String("\\\n");
        break;
    case Kind::Emph:
        write_wrapped(out, node, "*", "*");
        break;
    case Kind::Strong:
        write_wrapped(out, node, "**", "**");
        break;
    case Kind::SmallCaps:
        write_wrapped(out, node, "[", "]{.smallcaps}");
        break;
    case Kind::Strike:
        write_wrapped(out, node, "~~", "~~");
        break;
    case Kind::Super:
        write_wrapped(out, node, "^", "^");
        break;
    case Kind::Sub:
        write_wrapped(out, node, "~", "~");
        break;
    case Kind::Mark:
        write_wrapped(out, node, "[", "]{.mark}");
        break;
    case Kind::Underline:
        write_wrapped(out, node, "[", "]{.underline}");
        break;
    case Kind::Link:
        if (is_autolink(node)) {
            out += QLatin1Char('<') + target_of(node) + QLatin1Char('>');
        } else {
            out += QLatin1Char('[');
            write(out, node.children, false);
            out += QLatin1String("](") + target_of(node) + QLatin1Char(')');
        }
        break;
    case Kind::Note:
        out += QLatin1String("[^") + node.text + QLatin1Char(']');
        break;
    case Kind::Image:
        // For an image `text` holds the target and the children the description; `size` is
        // appended as it stands.
        out += QLatin1String("![");
        write(out, node.children, false);
        out += QLatin1String("](") + node.text + QLatin1Char(')');
        out += node.size;
        break;
    }
}

void write(QString& out, const Inlines& inlines, bool block_start) {
    for (size_t idx = 0; idx < inlines.size(); ++idx)
        write_node(out, inlines[idx], block_start && idx == 0);
}

} // namespace

void append_text(Inlines& out, const QString& text) {
    // Words and the single spaces between them stay one Str; white space at
    // either end becomes a Space of its own, so that it can move out of
    // formatting. Any run of white space counts as one space.
    const auto is_break = [](QChar ch) {
        return ch == QLatin1Char(' ') || ch == QLatin1Char('\t') || ch == QLatin1Char('\n') ||
               ch == QLatin1Char('\r');
    };
    Inline space;
    space.kind = Kind::Space;
    // Most text is words with single spaces: taken whole.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && is_break(text.at(first)))
        ++first;
    while (last > first && is_break(text.at(last - 1)))
        --last;
    bool simple = true;
    for (qsizetype idx = first; idx < last && simple; ++idx) {
        const QChar ch = text.at(idx);
        if (is_break(ch) && (ch != QLatin1Char(' ') || is_break(text.at(idx + 1))))
            simple = false;
    }
    if (simple) {
        // Appended one by one, without a list of pieces: only the first can
        // merge with what is there, as when the pieces are joined as a list.
        if (first > 0)
            append_one(out, Inline(space));
        if (last > first) {
            Inline str;
            str.text = first == 0 && last == text.size() ? text : text.mid(first, last - first);
            append_one(out, std::move(str));
            if (last < text.size())
                append_one(out, std::move(space));
        }
        return;
    }
    Inlines pieces;
    QString words;
    words.reserve(text.size());
    bool pending_space = false;
    for (const QChar ch : text) {
        if (is_break(ch)) {
            pending_space = true;
            continue;
        }
        if (pending_space) {
            if (words.isEmpty())
                pieces.push_back(space);
            else
                words += QLatin1Char(' ');
            pending_space = false;
        }
        words += ch;
    }
    if (!words.isEmpty()) {
        Inline str;
        str.text = std::move(words);
        pieces.push_back(std::move(str));
    }
    if (pending_space)
        pieces.push_back(space);
    concat(out, std::move(pieces));
}

// The first format in the stack ends up outermost. Without content nothing is returned, unless a
// highlight is among the formats.
Inlines wrap(const FormatStack& formats, Inlines content) {
    LayerStack layers;
    for (int idx = 0; idx < formats.size; ++idx)
        layers.push_back({formats.kinds[static_cast<size_t>(idx)], nullptr});
    return wrap_layers(layers, std::move(content));
}

// Runs must come in reading order and already wrapped, since only the end of the paragraph and the
// start of the run are compared.
void join_run(Inlines& paragraph, Inlines run) {
    paragraph = combine(std::move(paragraph), std::move(run));
}

void space_out_ends(Inlines& inlines) {
    if (inlines.empty())
        return;
    Inlines first = space_out(std::move(inlines.front()), false);
    inlines.erase(inlines.begin());
    inlines.insert(inlines.begin(), std::make_move_iterator(first.begin()),
                   std::make_move_iterator(first.end()));
    Inlines last = space_out(std::move(inlines.back()), true);
    inlines.pop_back();
    inlines.insert(inlines.end(), std::make_move_iterator(last.begin()),
                   std::make_move_iterator(last.end()));
}

void trim_inlines(Inlines& inlines) {
    // Looks at the top level only; a space inside a format at the paragraph's edge stays until
    // write_markdown.
    const auto is_blank = [](const Inline& item) {
        return item.kind == Kind::Space || item.kind == Kind::LineBreak;
    };
    while (!inlines.empty() && is_blank(inlines.back()))
        inlines.pop_back();
    const auto first = std::find_if_not(inlines.begin(), inlines.end(), is_blank);
    inlines.erase(inlines.begin(), first);
}

QString write_markdown(Inlines inlines, bool block_start) {
    QString out;
    // Spaces are shed before writing, because the writer puts each mark directly against its
    // content. `block_start` must be true when the text opens a block, or a leading "#" would go
    // out unescaped.
    write(out, shed_edge_spaces(std::move(inlines)), block_start);
    return out;
}

} // namespace tolvaris

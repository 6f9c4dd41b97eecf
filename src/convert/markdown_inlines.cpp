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

// Appends `right` to `left`, merging the two inlines that meet: words join,
// spaces collapse, equal formats become one.
void concat(Inlines& left, Inlines right) {
    if (right.empty())
        return;
    if (left.empty()) {
        left = std::move(right);
        return;
    }
    Inline& last = left.back();
    Inline& first = right.front();
    auto rest = right.begin() + 1;
    if (last.kind == Kind::Space && first.kind == Kind::Space) {
    } else if (last.kind == Kind::Space && first.kind == Kind::LineBreak) {
        last.kind = Kind::LineBreak;
    } else if (last.kind == Kind::LineBreak && first.kind == Kind::Space) {
    } else if (last.kind == Kind::Str && first.kind == Kind::Str) {
        last.text += first.text;
    } else if (last.kind == first.kind && merges_with_neighbour(last.kind)) {
        concat(last.children, std::move(first.children));
    } else {
        rest = right.begin();
    }
    left.insert(left.end(), std::make_move_iterator(rest), std::make_move_iterator(right.end()));
}

// One layer of formatting: a format, or a link with its target.
struct Layer {
    Kind kind;
    QString target;
    bool operator==(const Layer&) const = default;
};

bool is_layer(const Inline& node) {
    return node.is_format() || node.kind == Kind::Link;
}

struct Unstacked {
    std::vector<Layer> layers; // outermost first
    Inlines content;
};

// Peels the layers off an inline as long as each wraps a single inline.
Unstacked unstack(Inline node) {
    Unstacked result;
    while (is_layer(node)) {
        result.layers.push_back({node.kind, node.kind == Kind::Link ? node.text : QString()});
        if (node.children.size() != 1) {
            result.content = std::move(node.children);
            return result;
        }
        Inline inner = std::move(node.children.front());
        node = std::move(inner);
    }
    result.content.push_back(std::move(node));
    return result;
}

// The layers unstack would peel off, without taking the inline apart.
std::vector<Layer> layers_of(const Inline& node) {
    std::vector<Layer> layers;
    const Inline* current = &node;
    while (is_layer(*current)) {
        layers.push_back({current->kind, current->kind == Kind::Link ? current->text : QString()});
        if (current->children.size() != 1)
            break;
        current = &current->children.front();
    }
    return layers;
}

bool contains(const std::vector<Layer>& layers, const Layer& layer) {
    return std::find(layers.begin(), layers.end(), layer) != layers.end();
}

std::vector<Layer> without(const std::vector<Layer>& layers, const std::vector<Layer>& removed) {
    std::vector<Layer> rest;
    for (const Layer& layer : layers)
        if (!contains(removed, layer))
            rest.push_back(layer);
    return rest;
}

// Wraps content in layers, outermost first. Empty content drops every layer
// but highlights, which pandoc keeps as empty spans.
Inlines wrap_layers(const std::vector<Layer>& layers, Inlines content) {
    const bool empty = content.empty();
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        if (empty && layer->kind != Kind::Mark)
            continue;
        Inline node;
        node.kind = layer->kind;
        node.text = layer->target;
        node.children = std::move(content);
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
    const std::vector<Layer> left_layers = layers_of(left);
    const std::vector<Layer> right_layers = layers_of(right);
    std::vector<Layer> shared;
    for (const Layer& layer : left_layers)
        if (contains(right_layers, layer))
            shared.push_back(layer);
    if (shared.empty()) {
        Inlines out = space_out(std::move(left), true);
        concat(out, space_out(std::move(right), false));
        return out;
    }
    Unstacked a = unstack(std::move(left));
    Unstacked b = unstack(std::move(right));
    return wrap_layers(shared,
                       combine(wrap_layers(without(a.layers, shared), std::move(a.content)),
                               wrap_layers(without(b.layers, shared), std::move(b.content))));
}

Inlines combine(Inlines left, Inlines right) {
    if (left.empty())
        return right;
    if (right.empty())
        return left;
    Inline last = std::move(left.back());
    left.pop_back();
    Inline first = std::move(right.front());
    right.erase(right.begin());
    concat(left, combine_pair(std::move(last), std::move(first)));
    concat(left, std::move(right));
    return left;
}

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
        if (!node.children.empty() && node.kind != Kind::Image)
            node.children = shed_edge_spaces(std::move(node.children));
        if (!sheds_spaces(node.kind)) {
            concat(out, {std::move(node)});
            continue;
        }
        Inlines& children = node.children;
        const bool leading = !children.empty() && children.front().kind == Kind::Space;
        const bool trailing = !children.empty() && children.back().kind == Kind::Space;
        while (!children.empty() && children.back().kind == Kind::Space)
            children.pop_back();
        while (!children.empty() && children.front().kind == Kind::Space)
            children.erase(children.begin());
        Inlines pieces;
        Inline space;
        space.kind = Kind::Space;
        if (leading)
            pieces.push_back(space);
        if (!children.empty())
            pieces.push_back(std::move(node));
        if (trailing)
            pieces.push_back(space);
        concat(out, std::move(pieces));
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
            out += QLatin1Char('\\');
        } else {
            qsizetype digits = 0;
            while (digits < length && text.at(digits).isDigit() && digits < 9)
                ++digits;
            if (digits > 0 && digits < length &&
                (text.at(digits) == QLatin1Char('.') || text.at(digits) == QLatin1Char(')')) &&
                (digits + 1 == length || text.at(digits + 1).isSpace())) {
                out += text.left(digits);
                out += QLatin1Char('\\');
                idx = digits;
            }
        }
    }
    for (; idx < length; ++idx) {
        const QChar ch = text.at(idx);
        const QChar next = idx + 1 < length ? text.at(idx + 1) : QChar();
        const QChar previous = idx > 0 ? text.at(idx - 1) : QChar();
        if (const char* plain = plain_spelling(ch.unicode())) {
            out += QLatin1String(plain);
            continue;
        }
        switch (ch.unicode()) {
        case u'\\':
        case u'`':
        case u'*':
        case u'[':
        case u']':
        case u'<':
        case u'>':
        case u'|':
        case u'^':
        case u'~':
        case u'$':
        case u'"':
        case u'\'':
            out += QLatin1Char('\\');
            out += ch;
            break;
        case u'_':
            if (!(is_word_char(previous) && is_word_char(next)))
                out += QLatin1Char('\\');
            out += ch;
            break;
        case u'@':
            if (idx == 0 && (is_word_char(next) || next == QLatin1Char('_')))
                out += QLatin1Char('\\');
            out += ch;
            break;
        case u'-':
            if (next == QLatin1Char('-'))
                out += QLatin1Char('\\');
            out += ch;
            break;
        case u'.':
            if (next == QLatin1Char('.') && idx + 2 < length &&
                text.at(idx + 2) == QLatin1Char('.')) {
                out += QLatin1String("\\...");
                idx += 2;
            } else {
                out += ch;
            }
            break;
        default:
            out += ch;
        }
    }
}

void write(QString& out, const Inlines& inlines, bool block_start);

void write_wrapped(QString& out, const Inline& node, const char* open, const char* close) {
    out += QLatin1String(open);
    write(out, node.children, false);
    out += QLatin1String(close);
}

bool is_autolink(const Inline& link) {
    if (link.children.size() != 1 || link.children.front().kind != Kind::Str)
        return false;
    const QString& text = link.children.front().text;
    if (text != link.text && QStringLiteral("mailto:") + text != link.text)
        return false;
    const qsizetype colon = link.text.indexOf(QLatin1Char(':'));
    return colon > 1 && !link.text.contains(QLatin1Char(' '));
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
            out += QLatin1Char('<') + node.text + QLatin1Char('>');
        } else {
            out += QLatin1Char('[');
            write(out, node.children, false);
            out += QLatin1String("](") + node.text + QLatin1Char(')');
        }
        break;
    case Kind::Note:
        out += QLatin1String("[^") + node.text + QLatin1Char(']');
        break;
    case Kind::Image:
        out += QLatin1String("![");
        write(out, node.children, false);
        out += QLatin1String("](") + node.text + QLatin1Char(')');
        if (!node.width.isEmpty() || !node.height.isEmpty()) {
            QStringList sizes;
            if (!node.width.isEmpty())
                sizes.append(QStringLiteral("width=\"%1in\"").arg(node.width));
            if (!node.height.isEmpty())
                sizes.append(QStringLiteral("height=\"%1in\"").arg(node.height));
            out += QLatin1Char('{') + sizes.join(QLatin1Char(' ')) + QLatin1Char('}');
        }
        break;
    }
}

void write(QString& out, const Inlines& inlines, bool block_start) {
    for (size_t idx = 0; idx < inlines.size(); ++idx)
        write_node(out, inlines[idx], block_start && idx == 0);
}

} // namespace

void append_text(Inlines& out, const QString& text) {
    Inlines words;
    qsizetype idx = 0;
    const qsizetype length = text.size();
    const auto is_break = [](QChar ch) {
        return ch == QLatin1Char(' ') || ch == QLatin1Char('\t') || ch == QLatin1Char('\n') ||
               ch == QLatin1Char('\r');
    };
    while (idx < length) {
        const qsizetype start = idx;
        const bool space = is_break(text.at(idx));
        while (idx < length && is_break(text.at(idx)) == space)
            ++idx;
        Inline item;
        item.kind = space ? Kind::Space : Kind::Str;
        if (!space)
            item.text = text.mid(start, idx - start);
        words.push_back(std::move(item));
    }
    concat(out, std::move(words));
}

Inlines wrap(const std::vector<Inline::Kind>& formats, Inlines content) {
    std::vector<Layer> layers;
    for (Kind kind : formats)
        layers.push_back({kind, {}});
    return wrap_layers(layers, std::move(content));
}

void join_run(Inlines& paragraph, Inlines run) {
    paragraph = combine(std::move(paragraph), std::move(run));
}

void trim_inlines(Inlines& inlines) {
    const auto is_blank = [](const Inline& item) {
        return item.kind == Kind::Space || item.kind == Kind::LineBreak;
    };
    while (!inlines.empty() && is_blank(inlines.back()))
        inlines.pop_back();
    const auto first = std::find_if_not(inlines.begin(), inlines.end(), is_blank);
    inlines.erase(inlines.begin(), first);
}

QString write_markdown(const Inlines& inlines, bool block_start) {
    QString out;
    write(out, shed_edge_spaces(inlines), block_start);
    return out;
}

} // namespace tolvaris

#include "model/span_parser.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace tolvaris {

namespace {

constexpr QChar kStar = QLatin1Char('*');

bool is_markup_char(QChar ch) {
    switch (ch.unicode()) {
    case '[':
    case ']':
    case '*':
    case '{':
        return true;
    default:
        return false;
    }
}

// The class names a bracket group may carry; any other class text leaves the
// group unformatted.
FormatSet format_of_class(QStringView class_text) {
    const QStringView trimmed = class_text.trimmed();
    // Longer texts cannot lower-case to one of the names below; skip the copy.
    if (trimmed.size() > 16)
        return {};
    // Plain ASCII class text (all of it in practice) compares without a copy;
    // anything else goes through the full Unicode lower-casing.
    const bool ascii =
        std::all_of(trimmed.begin(), trimmed.end(), [](QChar ch) { return ch.unicode() < 0x80; });
    if (ascii) {
        // `name` is lower-case letters: setting bit 5 lower-cases an ASCII
        // letter and turns no other ASCII character into one.
        const auto is = [trimmed](std::string_view name) {
            return trimmed.size() == static_cast<qsizetype>(name.size()) &&
                   std::equal(name.begin(), name.end(), trimmed.begin(), [](char want, QChar ch) {
                       return (ch.unicode() | 0x20) == static_cast<char16_t>(want);
                   });
        };
        if (is("mark"))
            return {Format::mark};
        if (is("underline"))
            return {Format::underline};
        if (is("analytic"))
            return {Format::analytic};
        return {};
    }
    const QString lowered = trimmed.toString().toLower();
    if (lowered == QLatin1String("mark"))
        return {Format::mark};
    if (lowered == QLatin1String("underline"))
        return {Format::underline};
    if (lowered == QLatin1String("analytic"))
        return {Format::analytic};
    return {};
}

} // namespace

QStringList FormatSet::names() const {
    // Listed in alphabetical order so the result comes out sorted.
    static const std::pair<Format, const char*> kNames[] = {
        {Format::analytic, "analytic"},   {Format::bold, "bold"},
        {Format::italic, "italic"},       {Format::mark, "mark"},
        {Format::underline, "underline"},
    };
    QStringList names;
    for (const auto& [format, name] : kNames) {
        if (has(format))
            names.append(QLatin1String(name));
    }
    return names;
}

FormatSet normalize_formats(FormatSet formats) {
    if (formats.has(Format::mark) && !formats.has(Format::underline) &&
        !formats.has(Format::bold) && !formats.has(Format::italic))
        formats.add(Format::underline);
    return formats;
}

MarkdownSpanParser::MarkdownSpanParser(QString text) : text_(std::move(text)) {}

void MarkdownSpanParser::set_text(QString text) {
    text_ = std::move(text);
}

QList<Span> MarkdownSpanParser::parse() {
    const std::vector<SpanView>& views = parse_views();
    QList<Span> spans;
    spans.reserve(static_cast<qsizetype>(views.size()));
    for (const SpanView& view : views)
        spans.append(Span{view.text.toString(), view.formats});
    return spans;
}

const std::vector<SpanView>& MarkdownSpanParser::parse_views() {
    spans_.clear();
    joined_texts_.clear();
    span_frames_.clear();
    frames_.clear();
    open_frames_.clear();
    buffer_.clear();
    pending_length_ = 0;
    pos_ = 0;
    brace_scan_from_ = 0;
    brace_pos_ = -1;
    star_scan_from_ = 0;
    star_pos_ = -1;
    group_ends_.clear();
    // Room for a typical card paragraph, so the lists rarely regrow.
    spans_.reserve(32);
    span_frames_.reserve(32);
    frames_.reserve(32);
    open_frames_.reserve(8);

    open_frame(Context::content); // the paragraph itself
    const qsizetype length = text_.size();
    while (pos_ < length)
        step();
    // Runs and groups still open at the end of the text end there.
    flush();
    open_frames_.clear();
    resolve_formats();
    return spans_;
}

void MarkdownSpanParser::step() {
    const qsizetype length = text_.size();
    // Plain characters: take the whole run up to the next markup character.
    qsizetype run_end = pos_;
    while (run_end < length && !is_markup_char(text_.at(run_end)))
        ++run_end;
    if (run_end > pos_) {
        take_ordinary(run_end - pos_);
        return;
    }

    const Context context = frames_[open_frames_.back()].context;
    switch (text_.at(pos_).unicode()) {
    case '[':
        flush();
        ++pos_;
        open_frame(Context::group);
        break;
    case ']':
        on_close_bracket(context);
        break;
    case '*':
        on_star(context);
        break;
    default: // '{'
        on_brace(context);
        break;
    }
}

void MarkdownSpanParser::take_ordinary(qsizetype count) {
    // Most spans are one stretch of the text: keep it as a range and copy it
    // once, at its exact size, when the span is made.
    if (pending_length_ > 0 && pending_from_ + pending_length_ != pos_) {
        buffer_.append(QStringView(text_).sliced(pending_from_, pending_length_));
        pending_length_ = 0;
    }
    if (pending_length_ == 0)
        pending_from_ = pos_;
    pending_length_ += count;
    pos_ += count;
}

void MarkdownSpanParser::on_close_bracket(Context context) {
    if (context == Context::group) {
        flush();
        close_group();
    } else if (context == Context::bold || context == Context::italic) {
        // The run ends here; the bracket is read again by the enclosing context.
        flush();
        open_frames_.pop_back();
    } else {
        take_ordinary(1);
    }
}

void MarkdownSpanParser::on_star(Context context) {
    const qsizetype run_length = star_run_length(pos_);
    if (context == Context::italic) {
        on_star_in_italic(run_length);
        return;
    }
    if (run_length >= 2) {
        flush();
        pos_ += 2;
        if (context == Context::bold)
            open_frames_.pop_back();
        else
            open_frame(Context::bold, Format::bold);
        return;
    }
    // A single star: an italic run when its closer follows, inside the bold
    // run for a nested one ("**a *b* c**"), anywhere for an outer one.
    const bool opens = context == Context::bold ? nested_closer_after(pos_ + 1, Context::italic)
                                                : closing_star_after(pos_ + 1);
    if (opens) {
        flush();
        ++pos_;
        open_frame(Context::italic, Format::italic);
    } else {
        take_ordinary(1);
    }
}

void MarkdownSpanParser::on_star_in_italic(qsizetype run_length) {
    const Frame& italic = frames_[open_frames_.back()];
    const bool inside_bold =
        italic.parent >= 0 &&
        frames_[static_cast<std::size_t>(italic.parent)].context == Context::bold;
    // One star closes the run; so does the first star of a longer run when the
    // italic run sits inside a bold one: at "***" the inner run closes first.
    if (run_length == 1 || inside_bold) {
        flush();
        ++pos_;
        open_frames_.pop_back();
        return;
    }
    // "**" opens a bold run inside the italic one when its closer follows
    // inside the italic run ("*a **b** c*"); otherwise both stars are text.
    if (nested_closer_after(pos_ + 2, Context::bold)) {
        flush();
        pos_ += 2;
        open_frame(Context::bold, Format::bold);
    } else {
        take_ordinary(2);
    }
}

void MarkdownSpanParser::on_brace(Context context) {
    // Inside a run "{" is plain; elsewhere a stray attribute is dropped
    // without effect and without splitting the plain text around it.
    const bool in_run = context == Context::bold || context == Context::italic;
    const qsizetype attribute_end = in_run ? -1 : find_attribute_end(pos_);
    if (attribute_end >= 0)
        pos_ = attribute_end;
    else
        take_ordinary(1);
}

void MarkdownSpanParser::close_group() {
    ++pos_; // the ']'
    const qsizetype attribute_end = find_attribute_end(pos_);
    if (attribute_end >= 0) {
        // Class text sits between "{." and the closing "}".
        const QStringView class_text =
            QStringView(text_).sliced(pos_ + 2, attribute_end - 1 - (pos_ + 2));
        frames_[open_frames_.back()].formats = format_of_class(class_text);
        pos_ = attribute_end;
    }
    open_frames_.pop_back();
}

void MarkdownSpanParser::open_frame(Context context, std::optional<Format> format) {
    Frame frame;
    frame.context = context;
    frame.parent = open_frames_.empty() ? -1 : open_frames_.back();
    if (format)
        frame.formats.add(*format);
    open_frames_.push_back(static_cast<qsizetype>(frames_.size()));
    frames_.push_back(frame);
}

void MarkdownSpanParser::flush() {
    if (buffer_.isEmpty() && pending_length_ == 0)
        return;
    QStringView text = QStringView(text_).sliced(pending_from_, pending_length_);
    if (!buffer_.isEmpty()) {
        buffer_.append(text);
        // A QString keeps its characters where they are when the vector
        // moves it, so the view stays valid.
        joined_texts_.push_back(std::exchange(buffer_, {}));
        text = joined_texts_.back();
    }
    pending_length_ = 0;
    spans_.push_back(SpanView{text, {}});
    span_frames_.push_back(open_frames_.back());
}

void MarkdownSpanParser::resolve_formats() {
    // A frame is always created after its parent, so one forward pass gives
    // every frame the formats of all constructs around it.
    for (Frame& frame : frames_) {
        if (frame.parent >= 0) {
            const std::uint8_t inherited =
                frames_[static_cast<std::size_t>(frame.parent)].formats.bits();
            frame.formats = FormatSet::from_bits(frame.formats.bits() | inherited);
        }
    }
    for (std::size_t span_idx = 0; span_idx < spans_.size(); ++span_idx) {
        const auto frame_idx = static_cast<std::size_t>(span_frames_[span_idx]);
        spans_[span_idx].formats = frames_[frame_idx].formats;
    }
}

qsizetype MarkdownSpanParser::find_attribute_end(qsizetype from) {
    const qsizetype length = text_.size();
    if (from + 1 >= length || text_.at(from) != QLatin1Char('{') ||
        text_.at(from + 1) != QLatin1Char('.'))
        return -1;
    // The parser only moves forward, so the next '}' found for an earlier
    // position stays valid for a later one until the position passes it.
    // This keeps texts with many unclosed "{." linear.
    const qsizetype search_from = from + 2;
    if (brace_pos_ < search_from || brace_scan_from_ > search_from) {
        brace_scan_from_ = search_from;
        brace_pos_ = text_.indexOf(QLatin1Char('}'), search_from);
        if (brace_pos_ < 0)
            brace_pos_ = length; // no '}' anywhere further on
    }
    if (brace_pos_ >= length || brace_pos_ == search_from)
        return -1; // unclosed, or no class text at all
    return brace_pos_ + 1;
}

qsizetype MarkdownSpanParser::star_run_length(qsizetype from) const {
    qsizetype end = from;
    while (end < text_.size() && text_.at(end) == kStar)
        ++end;
    return end - from;
}

bool MarkdownSpanParser::nested_closer_after(qsizetype from, Context inner) {
    // The first run of stars at the outer run's own level decides: it either
    // closes the inner run (a single star for italic, a double for bold; a
    // longer run closes the inner run first) or belongs to the outer run.
    // Bracket groups read their own stars and are stepped over whole; a "]"
    // of the outer level ends the outer run.
    const qsizetype length = text_.size();
    for (qsizetype cursor = from; cursor < length;) {
        const QChar ch = text_.at(cursor);
        if (ch == QLatin1Char('[')) {
            if (group_ends_.empty())
                find_group_ends(); // only paragraphs that need them pay for them
            const qsizetype group_end = group_ends_[static_cast<std::size_t>(cursor)];
            if (group_end < 0)
                return false; // an unclosed group takes the rest of the text
            cursor = group_end + 1;
            continue;
        }
        if (ch == QLatin1Char(']'))
            return false;
        if (ch == kStar) {
            const qsizetype run_length = star_run_length(cursor);
            return inner == Context::italic ? run_length != 2 : run_length >= 2;
        }
        ++cursor;
    }
    return false;
}

void MarkdownSpanParser::find_group_ends() {
    // A "]" closes the innermost open group; outside any group it is text.
    group_ends_.assign(static_cast<std::size_t>(text_.size()), -1);
    std::vector<qsizetype> open_groups;
    for (qsizetype cursor = 0; cursor < text_.size(); ++cursor) {
        const QChar ch = text_.at(cursor);
        if (ch == QLatin1Char('[')) {
            open_groups.push_back(cursor);
        } else if (ch == QLatin1Char(']') && !open_groups.empty()) {
            group_ends_[static_cast<std::size_t>(open_groups.back())] = cursor;
            open_groups.pop_back();
        }
    }
}

bool MarkdownSpanParser::closing_star_after(qsizetype from) {
    const qsizetype length = text_.size();
    // Stars pair up from `from`: an odd run of stars leaves a single one.
    qsizetype scan = from;
    while (scan < length && text_.at(scan) == kStar)
        ++scan;
    if ((scan - from) % 2 == 1)
        return true;
    // Every later run is seen whole, whatever `from` was, so the first odd run
    // found for an earlier position also answers later ones that precede it.
    if (star_pos_ < scan || star_scan_from_ > scan) {
        star_scan_from_ = scan;
        star_pos_ = length;
        for (qsizetype cursor = scan; cursor < length;) {
            if (text_.at(cursor) != kStar) {
                ++cursor;
                continue;
            }
            const qsizetype run_start = cursor;
            while (cursor < length && text_.at(cursor) == kStar)
                ++cursor;
            if ((cursor - run_start) % 2 == 1) {
                star_pos_ = cursor - 1;
                break;
            }
        }
    }
    return star_pos_ < length;
}

} // namespace tolvaris

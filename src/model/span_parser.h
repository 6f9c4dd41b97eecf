#pragma once

// Reads one paragraph of pandoc inline markdown into formatted spans.
//   "a **b** [c]{.underline}" -> "a " {}, "b" {bold}, " " {}, "c" {underline}
// Bold and italic nest when the inner closer comes before the outer run ends,
// and at "***" the inner run closes first:
//   "***x***" -> "x" {bold, italic}
//   "**a *b* c**" -> "a " {bold}, "b" {bold, italic}, " c" {bold}
// The parser has no escape mechanism: callers remove identifier blocks and
// backslash escapes first (see prepare_section_text in markdown_text.h).

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace tolvaris {

enum class Format : std::uint8_t {
    bold = 1 << 0,
    italic = 1 << 1,
    underline = 1 << 2,
    mark = 1 << 3,
    analytic = 1 << 4,
};

// A small set of format names, stored as bits.
class FormatSet {
public:
    constexpr FormatSet() = default;
    constexpr FormatSet(std::initializer_list<Format> formats) {
        for (Format format : formats)
            bits_ |= static_cast<std::uint8_t>(format);
    }

    [[nodiscard]] constexpr bool has(Format format) const {
        return (bits_ & static_cast<std::uint8_t>(format)) != 0;
    }
    constexpr void add(Format format) { bits_ |= static_cast<std::uint8_t>(format); }
    [[nodiscard]] constexpr bool empty() const { return bits_ == 0; }
    [[nodiscard]] constexpr std::uint8_t bits() const { return bits_; }
    [[nodiscard]] static constexpr FormatSet from_bits(std::uint8_t bits) {
        FormatSet formats;
        formats.bits_ = bits;
        return formats;
    }
    constexpr bool operator==(const FormatSet&) const = default;

    // The format names, sorted: "analytic", "bold", "italic", "mark", "underline".
    [[nodiscard]] QStringList names() const;

private:
    std::uint8_t bits_ = 0;
};

// A run of text with the formats that apply to it. The text is never empty.
struct Span {
    QString text;
    FormatSet formats;
    bool operator==(const Span&) const = default;
};

// A span whose text is not copied out: it points into the parsed paragraph,
// or into the parser's own storage when the span joins stretches around a
// dropped attribute. Valid while its parser lives and reads no other text.
struct SpanView {
    QStringView text;
    FormatSet formats;
};

class MarkdownSpanParser {
public:
    explicit MarkdownSpanParser(QString text = {});

    // The paragraph's spans in text order. Never fails.
    [[nodiscard]] QList<Span> parse();

    // The same spans as views, for renderers that copy the text into their
    // own output anyway. The list is the parser's and lives as long as the
    // views.
    [[nodiscard]] const std::vector<SpanView>& parse_views();

    // Another paragraph for the next parse; the storage of earlier parses is
    // reused, so one parser can read a whole card without allocating anew.
    void set_text(QString text);

private:
    // The three reading contexts: general content (the paragraph and the
    // inside of a bracket group), a bold run and an italic run.
    enum class Context : std::uint8_t { content, group, bold, italic };

    // One construct being read. Constructs nest without recursion, so deeply
    // nested input cannot exhaust the stack; a span records the innermost
    // construct it was read in and gets the formats of all enclosing ones at
    // the end. A group learns its format only from the attribute after "]".
    struct Frame {
        Context context = Context::content;
        qsizetype parent = -1;
        FormatSet formats;
    };

    void step();
    void take_ordinary(qsizetype count);
    void on_close_bracket(Context context);
    void on_star(Context context);
    void on_star_in_italic(qsizetype run_length);
    void on_brace(Context context);
    void close_group();
    void open_frame(Context context, std::optional<Format> format = std::nullopt);
    void flush();
    void resolve_formats();
    // End of an attribute "{." + class text + "}" starting at `from`, or -1.
    [[nodiscard]] qsizetype find_attribute_end(qsizetype from);
    // Whether a single "*" follows `from`, skipping "**" pairs.
    [[nodiscard]] bool closing_star_after(qsizetype from);
    // Whether a run nested in the current bold or italic run, opened just
    // before `from`, is closed before the current run ends.
    [[nodiscard]] bool nested_closer_after(qsizetype from, Context inner);
    [[nodiscard]] qsizetype star_run_length(qsizetype from) const;
    void find_group_ends();

    QString text_;
    qsizetype pos_ = 0; // only moves forward
    // Plain characters not yet made a span: the earlier pieces in buffer_,
    // the last stretch of text_ as a range.
    QString buffer_;
    qsizetype pending_from_ = 0;
    qsizetype pending_length_ = 0;
    std::vector<SpanView> spans_;
    std::vector<QString> joined_texts_;  // texts of the spans that are not one stretch
    std::vector<qsizetype> span_frames_; // innermost frame of each span
    std::vector<Frame> frames_;
    std::vector<qsizetype> open_frames_; // innermost last
    // Look-ahead caches; valid because pos_ never moves back.
    qsizetype brace_scan_from_ = 0;
    qsizetype brace_pos_ = -1;
    qsizetype star_scan_from_ = 0;
    qsizetype star_pos_ = -1;
    // For each "[" the position of its "]", or -1; filled on first need.
    std::vector<qsizetype> group_ends_;
};

// Highlighted text is always at least underlined: a set holding `mark` and none
// of `underline`, `bold`, `italic` gains `underline`; any other set is returned
// unchanged. Applied by every renderer just before it renders a span.
[[nodiscard]] FormatSet normalize_formats(FormatSet formats);

} // namespace tolvaris

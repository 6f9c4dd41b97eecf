#pragma once

// Reads one paragraph of pandoc inline markdown into formatted spans.
//   "a **b** [c]{.underline}" -> "a " {}, "b" {bold}, " " {}, "c" {underline}
// The parser has no escape mechanism: callers remove identifier blocks and
// backslash escapes first (see prepare_section_text in markdown_text.h).

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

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

class MarkdownSpanParser {
public:
    explicit MarkdownSpanParser(QString text);

    // The paragraph's spans in text order. Never fails.
    [[nodiscard]] QList<Span> parse();

private:
    // implementation-defined parsing state and helpers
    QString text_;
    qsizetype pos_ = 0;
};

// Highlighted text is always at least underlined: a set holding `mark` and none
// of `underline`, `bold`, `italic` gains `underline`; any other set is returned
// unchanged. Applied by every renderer just before it renders a span.
[[nodiscard]] FormatSet _normalize_formats(FormatSet formats);

} // namespace tolvaris

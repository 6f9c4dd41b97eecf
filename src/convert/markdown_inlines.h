#pragma once

// Inline content of one paragraph as a small tree, joined run by run the way
// pandoc joins formatted runs, and written as pandoc markdown.
//
// Runs are joined so that formatting shared by neighbours encloses both and
// white space at the edge of a formatted stretch moves outside it:
//   "a " underlined, "b" underlined and highlighted, " c" underlined
//     -> "[a [b]{.mark} c]{.underline}"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace tolvaris {

struct Inline {
    enum class Kind : std::uint8_t {
        Str,
        Space,
        LineBreak,
        // Formatting that wraps its children, outermost first in a run.
        Emph,
        Strong,
        SmallCaps,
        Strike,
        Super,
        Sub,
        Mark,
        Underline,
        // Atoms.
        Link,  // target: the link's target; children: the link text
        Note,  // text: the note number
        Image, // text: the target; children: the description; size: its size attributes
    };
    Kind kind = Kind::Str;
    QString text;
    // A link's target, interned by the caller for the whole conversion, so
    // that two links to one target compare equal by address.
    const QString* target = nullptr;
    std::vector<Inline> children;
    QString size; // an image's size block: {width="6.5in" height="4.2in"}

    [[nodiscard]] bool is_format() const { return kind >= Kind::Emph && kind <= Kind::Underline; }
};

using Inlines = std::vector<Inline>;

// The formats of one run, outermost first.
struct FormatStack {
    std::array<Inline::Kind, 12> kinds{};
    int size = 0;
    void push(Inline::Kind kind) {
        if (size < static_cast<int>(kinds.size()))
            kinds[static_cast<size_t>(size++)] = kind;
    }
};

// Plain text split into words and spaces (space, tab, CR and LF separate).
void append_text(Inlines& out, const QString& text);

// Wraps `content` in the formats listed outermost first.
[[nodiscard]] Inlines wrap(const FormatStack& formats, Inlines content);

// Appends the inlines of one run (or of a link) to a paragraph's inlines.
void join_run(Inlines& paragraph, Inlines run);

// Moves a space at the start of the first inline and at the end of the last
// outside their formatting, as pandoc does when it gathers the inlines of a
// link: a link whose text begins or ends with a space then shares none of
// its formatting with its neighbours.
void space_out_ends(Inlines& inlines);

// Drops white space and line breaks at both ends.
void trim_inlines(Inlines& inlines);

// The markdown of a paragraph's inlines on one line (a line break writes a
// backslash and a line feed). `block_start` escapes what would otherwise
// begin a list, heading or quote.
[[nodiscard]] QString write_markdown(Inlines inlines, bool block_start = true);

} // namespace tolvaris

/*
 * Replaces the characters that HTML reserves with references, either into a string of its own or
 * through HtmlAppender. The appender stretches its target to the full capacity, writes through a
 * raw pointer and counts the real length in used_, so the string's size is wrong until finish()
 * cuts it back. Both routes share one test for special characters and one table of references.
 */
#include "output/html_text.h"

#include <algorithm>
#include <cstring>

namespace tolvaris {

namespace {

// Must give a reference for every character that needs_reference accepts under the same `quotes`
// value; otherwise the character would vanish from the output.
QLatin1String reference_for(QChar ch, bool quotes) {
    switch (ch.unicode()) {
    case '&':
        return QLatin1String("&amp;");
    case '<':
        return QLatin1String("&lt;");
    case '>':
        return QLatin1String("&gt;");
    case '"':
        return quotes ? QLatin1String("&quot;") : QLatin1String();
    case '\'':
        return quotes ? QLatin1String("&#x27;") : QLatin1String();
    default:
        return QLatin1String();
    }
}

// The special characters all lie at or below '>'; letters, most of any
// text, are passed by one comparison.
bool needs_reference(char16_t ch, bool quotes) {
    if (ch > u'>')
        return false;
    return ch == u'&' || ch == u'<' || ch == u'>' || (quotes && (ch == u'"' || ch == u'\''));
}

// Copies the stretches between special characters whole: card text has few.
void append_escaped(QString& out, QStringView text, bool quotes) {
    const char16_t* const units = text.utf16();
    // Start of the stretch not yet written. For "a<b" it is 0 until "<" is met at 1: "a" and
    // "&lt;" go out, it becomes 2, and the final append writes "b".
    qsizetype copied = 0;
    for (qsizetype pos = 0; pos < text.size(); ++pos) {
        if (!needs_reference(units[pos], quotes))
            continue;
        const QLatin1String reference = reference_for(text[pos], quotes);
        out.append(text.sliced(copied, pos - copied));
        out.append(reference);
        copied = pos + 1;
    }
    out.append(text.sliced(copied));
}

} // namespace

HtmlAppender::HtmlAppender(QString& out) : out_(out), used_(out.size()) {
    // Start with the room the caller reserved.
    out_.resize(std::max(out_.capacity(), used_));
    units_ = reinterpret_cast<char16_t*>(out_.data());
}

// Growing at least doubles the string, so many small pieces cause few reallocations. A resize may
// move the characters, hence units_ is fetched again.
void HtmlAppender::make_room(qsizetype count) {
    if (used_ + count <= out_.size())
        return;
    out_.resize(std::max(2 * out_.size(), used_ + count));
    units_ = reinterpret_cast<char16_t*>(out_.data());
}

void HtmlAppender::append(QStringView markup) {
    make_room(markup.size());
    // `markup` must not be a view into the target string, since make_room may just have moved
    // those characters.
    std::memcpy(units_ + used_, markup.utf16(), sizeof(char16_t) * std::size_t(markup.size()));
    used_ += markup.size();
}

void HtmlAppender::append_text(QStringView text) {
    const char16_t* const units = text.utf16();
    qsizetype copied = 0;
    for (qsizetype pos = 0; pos < text.size(); ++pos) {
        if (!needs_reference(units[pos], false))
            continue;
        append(text.sliced(copied, pos - copied));
        const QLatin1String reference = reference_for(text[pos], false);
        make_room(reference.size());
        for (qsizetype idx = 0; idx < reference.size(); ++idx)
            units_[used_ + idx] = static_cast<char16_t>(reference[idx].unicode());
        used_ += reference.size();
        copied = pos + 1;
    }
    append(text.sliced(copied));
}

void HtmlAppender::finish() {
    out_.truncate(used_);
}

void append_html_text(QString& out, QStringView text) {
    append_escaped(out, text, false);
}

QString escape_html_text(QStringView text) {
    QString out;
    out.reserve(text.size() + 16);
    append_escaped(out, text, false);
    return out;
}

QString escape_html_strict(QStringView text) {
    QString out;
    out.reserve(text.size() + 16);
    append_escaped(out, text, true);
    return out;
}

} // namespace tolvaris

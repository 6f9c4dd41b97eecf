#pragma once

// HTML escaping for card text, shared by the preview and the CardMirror markup.

#include <QString>
#include <QStringView>

namespace tolvaris {

// "&", "<" and ">" as character references; quotes stay as they are, since
// card text only ever lands between tags.
//   "Tag & <More> \"q\"" -> "Tag &amp; &lt;More&gt; \"q\""
[[nodiscard]] QString escape_html_text(QStringView text);

// escape_html_text appended to `out`, without a string of its own.
void append_html_text(QString& out, QStringView text);

// As escape_html_text, and the double and single quote too.
[[nodiscard]] QString escape_html_strict(QStringView text);

// Appends markup and escaped text to a string through a pointer into its
// characters: a long queue of cards is hundreds of thousands of small pieces,
// and QString::append checks more per piece than the copy itself costs. The
// string has its final length after finish(); use nothing else on it before.
class HtmlAppender {
public:
    explicit HtmlAppender(QString& out);

    // Markup, copied as it is.
    void append(QStringView markup);
    // Card text, as append_html_text writes it.
    void append_text(QStringView text);
    void finish();

private:
    void make_room(qsizetype count);

    QString& out_;
    qsizetype used_;
    char16_t* units_ = nullptr;
};

} // namespace tolvaris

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

} // namespace tolvaris

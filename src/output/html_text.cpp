#include "output/html_text.h"

namespace tolvaris {

namespace {

QString escape_html(QStringView text, bool quotes) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (QChar ch : text) {
        switch (ch.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += quotes ? QLatin1String("&quot;") : QLatin1String("\"");
            break;
        case '\'':
            out += quotes ? QLatin1String("&#x27;") : QLatin1String("'");
            break;
        default:
            out += ch;
        }
    }
    return out;
}

} // namespace

QString escape_html_text(QStringView text) {
    return escape_html(text, false);
}

QString escape_html_strict(QStringView text) {
    return escape_html(text, true);
}

} // namespace tolvaris

#include "output/html_text.h"

namespace tolvaris {

namespace {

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

// Copies the stretches between special characters whole: card text has few.
void append_escaped(QString& out, QStringView text, bool quotes) {
    qsizetype copied = 0;
    for (qsizetype pos = 0; pos < text.size(); ++pos) {
        const QLatin1String reference = reference_for(text[pos], quotes);
        if (reference.isEmpty())
            continue;
        out.append(text.sliced(copied, pos - copied));
        out.append(reference);
        copied = pos + 1;
    }
    out.append(text.sliced(copied));
}

} // namespace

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

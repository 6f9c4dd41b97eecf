#include "app/window_messages.h"

namespace tolvaris::messages {

QString window_title(const QString& version, ProcessorMode mode,
                     const std::optional<QString>& word_document) {
    QString title = QStringLiteral("Tolvaris' Library (v.") + version +
                    QStringLiteral(" BETA) \u2014 ") + processor_label(mode);
    if (word_document)
        title += QStringLiteral(" \u2192 ") + *word_document;
    return title;
}

QString mode_changed(ProcessorMode mode) {
    QString key;
    QString action;
    switch (mode) {
    case ProcessorMode::cardmirror:
        key = QStringLiteral("Ctrl+C");
        action = QStringLiteral("copy for CardMirror");
        break;
    case ProcessorMode::both:
        key = QStringLiteral("` or Ctrl+C");
        action = QStringLiteral("paste to Word or copy for CardMirror");
        break;
    case ProcessorMode::word:
        key = QStringLiteral("`");
        action = QStringLiteral("paste into Word");
        break;
    }
    return QStringLiteral("Mode: ") + processor_label(mode) +
           QStringLiteral(". Preview a card and press ") + key + QStringLiteral(" to ") + action +
           QLatin1Char('.');
}

QString card_changed() {
    return QStringLiteral("This card has changed since the search. Search again to show it.");
}

} // namespace tolvaris::messages

/*
 * Builds the texts the window shows, as free functions that take values and return a finished
 * QString. They keep no state and touch no widget, so they can be called in any order. The name of
 * a mode comes from processor_label, which keeps the title and the status line in agreement.
 * Outside values are joined with + or filled in by a single arg call, and both leave a "%1" inside
 * such a value alone.
 */
#include "app/window_messages.h"

#include "search/search_query.h"

namespace tolvaris::messages {

QString window_title(const QString& version, ProcessorMode mode,
                     const std::optional<QString>& word_document) {
    QString title = QStringLiteral("Tolvaris' Library (v.") + version +
                    QStringLiteral(" BETA) \u2014 ") + processor_label(mode);
    // Without a value the arrow is left out too, so the title ends with the mode.
    if (word_document)
        title += QStringLiteral(" \u2192 ") + *word_document;
    return title;
}

QString mode_changed(ProcessorMode mode) {
    QString key;
    QString action;
    // There is no default case: a new mode needs its own case here, or key and action stay empty
    // in the sentence below.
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

QString no_database_loaded() {
    return QStringLiteral("No database loaded");
}

QString database_loaded(int docs, int cards) {
    // The numbers are made strings first because the arg overload that fills several places in one
    // pass takes strings.
    return QStringLiteral("Database loaded: %1 documents, %2 cards cached")
        .arg(QString::number(docs), QString::number(cards));
}

QString no_database_found() {
    return QStringLiteral("No database found \u2014 click 'Update Database' to build");
}

QString database_not_opened() {
    return QStringLiteral("Database could not be opened (damaged or locked)");
}

QString card_changed() {
    return QStringLiteral("This card has changed since the search. Search again to show it.");
}

QString no_results_hint(const QList<QStringList>& or_groups, bool emphasized_only) {
    QStringList groups;
    for (const QStringList& group : or_groups) {
        QStringList terms;
        for (const QString& term : group)
            terms.append(QStringLiteral("\u201C") + term + QStringLiteral("\u201D"));
        // "and" binds the terms inside a group, ", or " separates the groups. A group of one term
        // gets no "and".
        groups.append(terms.join(QStringLiteral(" and ")));
    }
    return QStringLiteral("Searched for ") + groups.join(QStringLiteral(", or ")) +
           QStringLiteral(", in ") +
           (emphasized_only ? QStringLiteral("underlined and highlighted text only")
                            : QStringLiteral("all text")) +
           QStringLiteral(". Terms match whole words: \u201Cnucl\u201D does not find "
                          "\u201Cnuclear\u201D.");
}

QString damaged_store_question(const QString& store_path, const QString& aside_name) {
    // Both names go in through one arg call. With two chained calls, a folder named "%2" would be
    // taken for the place of aside_name.
    return QStringLiteral("The database %1 cannot be opened: it is damaged, or another program "
                          "holds it.\n\nMove it aside as %2 (nothing is deleted) and build a "
                          "new database from the folder's documents?")
        .arg(store_path, aside_name);
}

QString damaged_store_not_moved(const QString& store_path) {
    return QStringLiteral("Could not move %1 aside. Close any program that uses it and try "
                          "again.")
        .arg(store_path);
}

QString damaged_store_search() {
    return QStringLiteral("The database in this folder is damaged and cannot be searched. Click "
                          "'Update Database' to move it aside and build a new one.");
}

QString too_many_terms() {
    // The number comes from the constant, so the text follows when the limit is changed.
    return QStringLiteral("Too many search terms: at most %1 different terms are searched at "
                          "once.")
        .arg(SearchQuery::MAX_TERMS);
}

} // namespace tolvaris::messages

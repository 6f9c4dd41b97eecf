/*
 * Builds the wording for documents that gave no cards. The functions keep no state and examine no
 * document: the caller decides which cause applies and supplies the part name, detail or exit
 * status, which is inserted unchanged.
 */
#include "model/document_failures.h"

namespace tolvaris {

QString reason_not_a_docx() {
    return QStringLiteral("not a .docx file (no zip archive)");
}

QString reason_vanished() {
    return QStringLiteral("the file vanished during the update");
}

QString reason_permission_denied() {
    return QStringLiteral("permission denied");
}

// The detail is inserted even when empty, which would leave "cannot be read ()".
QString reason_unreadable(const QString& detail) {
    return QStringLiteral("cannot be read (%1)").arg(detail);
}

QString reason_undecodable_name() {
    return QStringLiteral("the file name is not valid UTF-8; rename it");
}

QString reason_part_missing(const QString& part) {
    return QStringLiteral("%1 is missing").arg(part);
}

// The namespace is named when there is one, otherwise the element name, so root_name goes unused
// for a root with a namespace. Passing both values to one arg call replaces the placeholders in a
// single pass; a "%2" inside the part name is therefore not taken for a placeholder, as it would
// be with chained calls.
QString reason_not_wordprocessingml(const QString& part, const QString& root_namespace,
                                    const QString& root_name) {
    return root_namespace.isEmpty()
               ? QStringLiteral("%1 holds no WordprocessingML document (its root element is %2)")
                     .arg(part, root_name)
               : QStringLiteral("%1 holds no WordprocessingML document (its root element is in %2)")
                     .arg(part, root_namespace);
}

QString reason_part_not_xml(const QString& part, const QString& detail) {
    return QStringLiteral("%1 is not well-formed XML (%2)").arg(part, detail);
}

QString reason_part_too_large(const QString& part) {
    return QStringLiteral("%1 expands beyond the size limit").arg(part);
}

QString reason_part_unreadable(const QString& part, bool damaged) {
    return damaged ? QStringLiteral("cannot read %1 (damaged archive)").arg(part)
                   : QStringLiteral("cannot read %1").arg(part);
}

QString reason_no_text() {
    return QStringLiteral("the document holds no text");
}

QString reason_pandoc_no_output() {
    return QStringLiteral("pandoc returned no output");
}

QString reason_pandoc_not_started(const QString& detail) {
    return QStringLiteral("pandoc could not be started (%1)").arg(detail);
}

// The number is only reported here; the caller must pass the limit it really applied.
QString reason_pandoc_timed_out(int seconds) {
    return QStringLiteral("pandoc timed out after %1 s").arg(seconds);
}

QString reason_pandoc_crashed() {
    return QStringLiteral("pandoc crashed");
}

// What pandoc said takes precedence and the exit status is then dropped: "bad zip" with status 64
// gives "pandoc failed: bad zip", while an empty text with 64 gives "pandoc failed (exit status
// 64)".
QString reason_pandoc_failed(const QString& said, int exit_status) {
    return said.isEmpty() ? QStringLiteral("pandoc failed (exit status %1)").arg(exit_status)
                          : QStringLiteral("pandoc failed: %1").arg(said);
}

QString reason_no_cards() {
    return QStringLiteral("no cards (no level-4 headings)");
}

// Unlike reason_no_cards, whose text is the same for both converters, this wording depends on
// which one ran.
QString no_cards_console_text(bool by_pandoc) {
    return by_pandoc ? QStringLiteral("pandoc returned markdown but no H4 headers found")
                     : QStringLiteral("converted, but no H4 headers found");
}

} // namespace tolvaris

#pragma once

// The index builder's engine: finds the .docx documents under a directory,
// repairs heading paragraphs that carry only an outline level, converts each
// document to pandoc markdown and cuts the markdown into cards. Once its
// converter is chosen the object is only read, so one instance may be shared
// by threads that each convert their own documents.

#include "model/card.h"
#include "model/markdown_text.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QProcess;

namespace tolvaris {

// Which program turns a .docx into markdown: the built-in reader (the default;
// needs nothing installed and keeps every highlight) or pandoc, run as a child
// process.
enum class ConverterKind { builtin, pandoc };

// "builtin" or "pandoc", as the `converter` setting and --converter write it.
[[nodiscard]] QString converter_name(ConverterKind kind);
// The kind a setting value names; absent for anything else.
[[nodiscard]] std::optional<ConverterKind> parse_converter_name(const QString& name);

class IndexBuilder {
public:
    // The converter _extract_markdown and convert_document use. Set before
    // the engine is shared between threads.
    ConverterKind converter = ConverterKind::builtin;

    // Every *.docx below `directory` at any depth, hidden folders included,
    // without Word's "~$" owner files, in the order of the walk. Folders that
    // cannot be read and file names that are not valid UTF-8 are left out and,
    // when `problems` is given, described there as console lines; such names
    // also go to `unusable_names`, when given, as the lines print them
    // ("/lib/Bad\xff.docx").
    [[nodiscard]] QStringList _find_docx_files(const QString& directory,
                                               QStringList* problems = nullptr,
                                               QStringList* unusable_names = nullptr) const;

    // A repaired copy of `docx_path` in a new temporary folder, where every
    // paragraph with outline level 0-3 and no heading style gets the style
    // Heading1-4. Absent when nothing needed repair or any step failed; the
    // caller removes the copy and its folder. Throws DocxConversionError when
    // the document part expands past the converter's limits.
    [[nodiscard]] std::optional<QString> _fix_outline_levels(const QString& docx_path) const;

    // The document's pandoc markdown, or absent when it cannot be converted;
    // failures become console lines. With pandoc the repaired copy is tried
    // first, then the original; the built-in converter needs no repair.
    [[nodiscard]] std::optional<QString> _extract_markdown(const QString& docx_path) const;

    // What _extract_markdown does, with its console lines returned instead of
    // printed, so parallel conversions can report in document order.
    struct Conversion {
        std::optional<QString> markdown;
        QStringList console_lines;
        QString skip_reason; // why there is no markdown, in words, for the "[SKIPPED] ..." line
    };
    [[nodiscard]] Conversion convert_document(const QString& docx_path) const;

    // The cards of one document's markdown, in document order. Never fails.
    [[nodiscard]] QList<ExtractedCard> extract_cards(const QString& markdown) const;

    // The underlined, highlighted and bold fragments of one markdown line,
    // each once, in text order, joined by single spaces.
    //   "a [b **c**]{.underline} d" -> "b c"
    [[nodiscard]] QString _extract_emphasized(const QString& line) const;

    // Citation, body and emphasis of a card from the lines below its tag.
    void fill_card_text(ExtractedCard& card, const QStringList& card_lines) const;
};

// Why a .docx cannot be converted at all, in words (reason_permission_denied,
// reason_not_a_docx, ...), or nullopt when it opens as a zip.
[[nodiscard]] std::optional<QString> unreadable_docx_reason(const QString& docx_path);

// A file name fit for one console line: control characters shown as "\x1b".
[[nodiscard]] QString printable_file_name(const QString& name);

// Removes the repaired-copy folders that runs killed mid-conversion left in
// the temporary folder (those older than ten minutes); returns how many.
int remove_stale_repair_folders();

// Makes a child process start without a console window on Windows, so that
// nothing flashes on screen; does nothing elsewhere.
void hide_console_window(QProcess& process);

// Result of one pandoc run.
struct PandocRun {
    bool ok = false;
    QString output; // decoded standard output (UTF-8, invalid bytes replaced)
    QString error;  // why the run failed; empty when ok
};

// Runs "pandoc --track-changes=accept PATH -t markdown" (PATH made absolute)
// with the given time limit in milliseconds; a failure's error holds pandoc's
// first line of standard error. Callable from any thread.
[[nodiscard]] PandocRun run_pandoc(const QString& docx_path, int timeout_ms = 180000);

} // namespace tolvaris

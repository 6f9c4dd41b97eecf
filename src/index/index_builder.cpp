// Discovery and conversion of .docx documents.

#include "index/index_builder.h"

#include "convert/docx_package.h"
#include "model/diagnostics.h"
#include "model/document_failures.h"

#include "convert/docx_converter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace tolvaris {
namespace {

#ifdef Q_OS_WIN
// Case is ignored here, so "REPORT.DOCX" is picked up as well as "report.docx".
constexpr Qt::CaseSensitivity kFileNameCase = Qt::CaseInsensitive;
#else
// Case counts here, so walk passes over "REPORT.DOCX".
constexpr Qt::CaseSensitivity kFileNameCase = Qt::CaseSensitive;
#endif

// Qt's folder listing leaves out names whose bytes are not UTF-8 (only
// possible outside Windows), so they are looked for in the raw listing.
void report_undecodable_names([[maybe_unused]] const QString& folder,
                              [[maybe_unused]] const QString& prefix,
                              [[maybe_unused]] QStringList& problems,
                              [[maybe_unused]] QStringList* unusable_names) {
#ifndef Q_OS_WIN
    // Construction and increment both take the error code, so a folder that fails to open or
    // breaks off midway ends the loop quietly instead of throwing out of the walk.
    std::error_code error;
    for (std::filesystem::directory_iterator entry(QFile::encodeName(folder).toStdString(), error),
         end;
         !error && entry != end; entry.increment(error)) {
        const std::string bytes = entry->path().filename().native();
        const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
        // Names in valid UTF-8 are left to walk, which gets them from Qt; reporting them here too
        // would list a usable document as skipped.
        if (view.isValidUtf8() || !view.toByteArray().toLower().endsWith(".docx"))
            continue;
        const QString shown = printable_text(prefix) + printable_bytes(view);
        problems.append(QStringLiteral("[SKIPPED] %1 — %2").arg(shown, reason_undecodable_name()));
        if (unusable_names != nullptr)
            unusable_names->append(shown);
    }
#endif
}

// A top-down walk: the files of a folder first, then each sub-folder in turn.
// Folders that cannot be listed and names that cannot be opened as decoded
// are reported in `problems`, one console line each; the names also in
// `unusable_names`, as printed.
void walk(const QString& folder, QStringList& found, QStringList* problems,
          QStringList* unusable_names) {
    const QDir dir(folder);
    // The separator is added only when missing, so the root "/" yields "/a.docx" rather than
    // "//a.docx". The recursion below passes folders without a trailing slash and relies on this.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const QFileInfo folder_info(folder);
    // Listing a folder takes read permission, and reaching the entries inside it takes execute
    // permission. Without this test such a folder would look empty and its documents would go
    // missing without a word.
    if (!folder_info.isReadable() || !folder_info.isExecutable()) {
        if (problems != nullptr)
            problems->append(
                QStringLiteral("[UNREADABLE FOLDER] %1 — permission denied; its documents are "
                               "not indexed")
                    .arg(printable_file_name(QDir::toNativeSeparators(folder))));
        return;
    }
    const QStringList files =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : files) {
        if (!name.endsWith(QLatin1String(".docx"), kFileNameCase) ||
            name.startsWith(QLatin1String("~$")))
            continue;
        found.append(prefix + name);
    }
    if (problems != nullptr)
        report_undecodable_names(folder, prefix, *problems, unusable_names);
    // Linked folders are not entered: a link pointing back to a parent would make the recursion
    // endless. The file listing above has no such filter, so a link to a document is still found.
    const QStringList folders = dir.entryList(
        QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
    for (const QString& name : folders)
        walk(prefix + name, found, problems, unusable_names);
}

void remove_copy(const QString& copy_path) {
    // The copy sits alone in its own folder; if the file cannot be removed the
    // folder stays, which rmdir guarantees by refusing a non-empty folder.
    if (QFile::remove(copy_path))
        QDir().rmdir(QFileInfo(copy_path).absolutePath());
}

} // namespace

QString printable_file_name(const QString& name) {
    return printable_text(name);
}

void hide_console_window([[maybe_unused]] QProcess& process) {
#ifdef Q_OS_WIN
    // The modifier is applied while the process is being launched, so this must be called before
    // start(), as run_pandoc does.
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
        args->flags |= CREATE_NO_WINDOW;
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_HIDE;
    });
#endif
}

QStringList IndexBuilder::_find_docx_files(const QString& directory, QStringList* problems,
                                           QStringList* unusable_names) const {
    QStringList found;
    // A missing path, or one that names a file, gives an empty list and no problem line; a caller
    // that must tell this from an empty folder checks beforehand.
    if (QFileInfo(directory).isDir())
        walk(directory, found, problems, unusable_names);
    return found;
}

// Blocks the calling thread until pandoc ends or is killed. The QProcess is local and driven by
// the waitFor calls, so no event loop is needed.
PandocRun run_pandoc(const QString& docx_path, int timeout_ms) {
    QProcess process;
    hide_console_window(process);
    // An absolute path: a document named "-x.docx" is then no option to pandoc.
    process.start(QStringLiteral("pandoc"), {QStringLiteral("--track-changes=accept"),
                                             QFileInfo(docx_path).absoluteFilePath(),
                                             QStringLiteral("-t"), QStringLiteral("markdown")});
    // Waiting for the launch has no limit of its own; timeout_ms starts to count only once pandoc
    // is running.
    if (!process.waitForStarted(-1))
        return {false, {}, reason_pandoc_not_started(process.errorString())};
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        // kill() does not wait for the process to end. Waiting here means pandoc has let go of the
        // document when this returns, so the caller can delete a repaired copy.
        process.waitForFinished(-1);
        return {false, {}, reason_pandoc_timed_out(timeout_ms / 1000)};
    }
    // Tested before the exit code, which has no meaning after a crash.
    if (process.exitStatus() != QProcess::NormalExit)
        return {false, {}, reason_pandoc_crashed()};
    // Blank lines are skipped and the text is cut to 200 characters, so standard error of "\n\nbad
    // file\nmore" gives "bad file".
    if (process.exitCode() != 0) {
        // pandoc's own first line says why ("Couldn't parse docx file", ...).
        const QString said = QString::fromUtf8(process.readAllStandardError())
                                 .section(QLatin1Char('\n'), 0, 0, QString::SectionSkipEmpty)
                                 .trimmed()
                                 .left(200);
        return {false, {}, reason_pandoc_failed(said, process.exitCode())};
    }
    // fromUtf8 replaces every undecodable byte with U+FFFD.
    return {true, QString::fromUtf8(process.readAllStandardOutput()), {}};
}

std::optional<QString> unreadable_docx_reason(const QString& docx_path) {
    QFile file(docx_path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Existence is asked first, because a vanished file would also fail the permission test
        // below and be given the wrong reason.
        if (!file.exists())
            return reason_vanished();
        if (file.error() == QFileDevice::OpenError && !QFileInfo(docx_path).isReadable())
            return reason_permission_denied();
        return reason_unreadable(file.errorString());
    }
    // These four bytes open a zip entry. An empty or shorter file fails the comparison too. Only
    // the signature is checked, so a zip holding something else passes here and has to fail in the
    // conversion itself.
    if (!file.read(4).startsWith("PK\x03\x04"))
        return reason_not_a_docx();
    return std::nullopt;
}

QString converter_name(ConverterKind kind) {
    return kind == ConverterKind::pandoc ? QStringLiteral("pandoc") : QStringLiteral("builtin");
}

std::optional<ConverterKind> parse_converter_name(const QString& name) {
    // The match is exact: "Pandoc" or an empty setting gives nullopt, and the caller decides what
    // to fall back to.
    if (name == QLatin1String("builtin"))
        return ConverterKind::builtin;
    if (name == QLatin1String("pandoc"))
        return ConverterKind::pandoc;
    return std::nullopt;
}

IndexBuilder::Conversion IndexBuilder::convert_document(const QString& docx_path) const {
    Conversion result;
    const QString name = printable_file_name(QFileInfo(docx_path).fileName());
    if (const std::optional<QString> reason = unreadable_docx_reason(docx_path)) {
        result.skip_reason = *reason;
        // Only pandoc failures get their line here. For the built-in converter _extract_markdown
        // prints it from skip_reason, so adding one here would show the failure twice.
        if (converter == ConverterKind::pandoc)
            result.console_lines.append(QStringLiteral("[EXTRACT FAIL] %1: %2").arg(name, *reason));
        return result;
    }
    if (converter == ConverterKind::builtin) {
        try {
            // An empty result still sets markdown, now paired with a reason, which lets callers
            // tell a document without text from one that could not be read. When the conversion
            // throws, markdown stays absent.
            result.markdown = convert_docx_file(docx_path);
            if (result.markdown->isEmpty())
                result.skip_reason = reason_no_text();
        } catch (const std::exception& error) {
            // Hostile or damaged input ends here: the reason goes to the
            // console and the update goes on with the next document.
            result.skip_reason = QString::fromUtf8(error.what());
        }
        return result;
    }
    // Set in advance for a pandoc run that succeeds but prints nothing: markdown is then present
    // and empty, and nothing below replaces this reason.
    result.skip_reason = reason_pandoc_no_output();
    std::optional<QString> copy;
    try {
        copy = _fix_outline_levels(docx_path);
    } catch (const DocxConversionError& error) {
        // Too large to repair is too large for pandoc too.
        result.skip_reason = QString::fromUtf8(error.what());
        result.console_lines.append(
            QStringLiteral("[EXTRACT FAIL] %1: %2").arg(name, result.skip_reason));
        return result;
    } catch (const std::exception& error) {
        // A failed repair is not final: copy stays empty and control falls through to the run on
        // the original.
        result.console_lines.append(
            QStringLiteral("[OUTLINE FIX FAIL] %1: %2").arg(name, QString::fromUtf8(error.what())));
    }
    if (copy) {
        PandocRun fixed = run_pandoc(*copy);
        // Removed before the result is looked at, so success and failure both clean up; the output
        // is already held in memory.
        remove_copy(*copy);
        if (fixed.ok) {
            result.markdown = std::move(fixed.output);
            return result;
        }
        result.console_lines.append(
            QStringLiteral("[FIXED COPY FAIL] %1: %2, trying original...").arg(name, fixed.error));
    }
    // Reached when there was no copy or its run failed. With the default limit, one document can
    // therefore take two runs of 180 seconds, six minutes in all.
    PandocRun original = run_pandoc(docx_path);
    if (original.ok) {
        result.markdown = std::move(original.output);
    } else {
        result.skip_reason = original.error;
        result.console_lines.append(
            QStringLiteral("[EXTRACT FAIL] %1: %2").arg(name, original.error));
    }
    return result;
}

std::optional<QString> IndexBuilder::_extract_markdown(const QString& docx_path) const {
    Conversion conversion = convert_document(docx_path);
    for (const QString& line : conversion.console_lines)
        console_line(line);
    // Tests for absent markdown, not empty: a document without text prints no failure line and
    // returns an empty string.
    if (!conversion.markdown && converter == ConverterKind::builtin)
        console_line(
            QStringLiteral("[EXTRACT FAIL] %1: %2")
                .arg(printable_file_name(QFileInfo(docx_path).fileName()), conversion.skip_reason));
    // A member is not moved implicitly on return, so without std::move the whole markdown text
    // would go through the optional's copy constructor.
    return std::move(conversion.markdown);
}

} // namespace tolvaris

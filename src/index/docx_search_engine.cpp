// Discovery and conversion of .docx documents.

#include "index/docx_search_engine.h"
#include "model/diagnostics.h"

#include "convert/docx_converter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace tolvaris {
namespace {

#ifdef Q_OS_WIN
// Windows file names ignore case, so "REPORT.DOCX" counts as a document there; elsewhere the
// suffix has to be ".docx" exactly.
constexpr Qt::CaseSensitivity kFileNameCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kFileNameCase = Qt::CaseSensitive;
#endif

// A top-down walk: the files of a folder first, then each sub-folder in turn.
void walk(const QString& folder, QStringList& found) {
    const QDir dir(folder);
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const QStringList files =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : files) {
        if (name.endsWith(QLatin1String(".docx"), kFileNameCase) &&
            !name.startsWith(QLatin1String("~$")))
            found.append(prefix + name);
    }
    // Leaving out linked folders keeps the recursion from running in circles when a link points
    // back to a folder above it.
    const QStringList folders = dir.entryList(
        QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
    for (const QString& name : folders)
        walk(prefix + name, found);
}

void remove_copy(const QString& copy_path) {
    // The copy sits alone in its own folder; if the file cannot be removed the
    // folder stays, which rmdir guarantees by refusing a non-empty folder.
    if (QFile::remove(copy_path))
        QDir().rmdir(QFileInfo(copy_path).absolutePath());
}

} // namespace

// Has to be called before the process starts, because QProcess runs the modifier while it creates
// the process. On other platforms it does nothing.
void hide_console_window([[maybe_unused]] QProcess& process) {
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
        args->flags |= CREATE_NO_WINDOW;
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_HIDE;
    });
#endif
}

// A path that is missing or names a file gives an empty list rather than an error. The order is
// not fixed, so a caller that needs one has to sort.
QStringList DocxSearchEngine::_find_docx_files(const QString& directory) const {
    QStringList found;
    if (QFileInfo(directory).isDir())
        walk(directory, found);
    return found;
}

// Blocks the calling thread until pandoc ends or is killed. The timeout counts from the moment the
// process has started, and its message rounds down to whole seconds: 1500 ms reads "1 s".
PandocRun run_pandoc(const QString& docx_path, int timeout_ms) {
    QProcess process;
    hide_console_window(process);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("pandoc"), {QStringLiteral("--track-changes=accept"), docx_path,
                                             QStringLiteral("-t"), QStringLiteral("markdown")});
    if (!process.waitForStarted(-1))
        return {false,
                {},
                QStringLiteral("pandoc could not be started (%1)").arg(process.errorString())};
    if (!process.waitForFinished(timeout_ms)) {
        // Waiting for the killed process to end matters to _convert_document, which deletes the
        // repaired copy next: Windows can refuse to delete a file that a process still holds open.
        process.kill();
        process.waitForFinished(-1);
        return {false, {}, QStringLiteral("pandoc timed out after %1 s").arg(timeout_ms / 1000)};
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return {false, {}, QStringLiteral("pandoc crashed")};
    if (process.exitCode() != 0)
        return {false, {}, QStringLiteral("pandoc exited with status %1").arg(process.exitCode())};
    // fromUtf8 replaces every undecodable byte with U+FFFD.
    return {true, QString::fromUtf8(process.readAllStandardOutput()), {}};
}

QString converter_name(ConverterKind kind) {
    return kind == ConverterKind::pandoc ? QStringLiteral("pandoc") : QStringLiteral("builtin");
}

// Reverses converter_name. The match is exact and case-sensitive, so "Pandoc" gives nullopt.
std::optional<ConverterKind> parse_converter_name(const QString& name) {
    if (name == QLatin1String("builtin"))
        return ConverterKind::builtin;
    if (name == QLatin1String("pandoc"))
        return ConverterKind::pandoc;
    return std::nullopt;
}

// Whether `markdown` is set tells success from failure, not `skip_reason`: the pandoc path fills
// in a reason up front and leaves it there even when a run succeeds. What went wrong in a pandoc
// run is described in `console_lines`.
DocxSearchEngine::Conversion DocxSearchEngine::_convert_document(const QString& docx_path) const {
    Conversion result;
    if (converter == ConverterKind::builtin) {
        try {
            result.markdown = convert_docx_file(docx_path);
            // An empty text still leaves `markdown` set, so _extract_markdown returns an empty
            // string here and prints no failure.
            if (result.markdown->isEmpty())
                result.skip_reason = QStringLiteral("the document holds no text");
        } catch (const std::exception& error) {
            // Hostile or damaged input ends here: the reason goes to the
            // console and the update goes on with the next document.
            result.skip_reason = QString::fromUtf8(error.what());
        }
        return result;
    }
    result.skip_reason = QStringLiteral("pandoc returned no output");
    const QString name = QFileInfo(docx_path).fileName();
    std::optional<QString> copy;
    try {
        copy = _fix_outline_levels(docx_path);
    } catch (const std::exception& error) {
        result.console_lines.append(
            QStringLiteral("[OUTLINE FIX FAIL] %1: %2").arg(name, QString::fromUtf8(error.what())));
    }
    if (copy) {
        PandocRun fixed = run_pandoc(*copy);
        // Done before the result is examined, so the cleanup runs on the success return and on the
        // fallback alike.
        remove_copy(*copy);
        if (fixed.ok) {
            result.markdown = std::move(fixed.output);
            return result;
        }
        result.console_lines.append(
            QStringLiteral("[FIXED COPY FAIL] %1: %2, trying original...").arg(name, fixed.error));
    }
    // Reached when there is no repaired copy and also after a failed run on one, so a single
    // document can cost two full timeouts.
    PandocRun original = run_pandoc(docx_path);
    if (original.ok)
        result.markdown = std::move(original.output);
    else
        result.console_lines.append(
            QStringLiteral("[EXTRACT FAIL] %1: %2").arg(name, original.error));
    return result;
}

std::optional<QString> DocxSearchEngine::_extract_markdown(const QString& docx_path) const {
    Conversion conversion = _convert_document(docx_path);
    for (const QString& line : conversion.console_lines)
        console_line(line);
    // The builtin path adds nothing to `console_lines`, so its reason is printed here; pandoc's
    // failures were printed by the loop above.
    if (!conversion.markdown && converter == ConverterKind::builtin)
        console_line(QStringLiteral("[EXTRACT FAIL] %1: %2")
                         .arg(QFileInfo(docx_path).fileName(), conversion.skip_reason));
    return std::move(conversion.markdown);
}

} // namespace tolvaris

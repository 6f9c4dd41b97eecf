// tolvaris-cli export / import / cache-info: portable cache files from the
// command line.

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/terminal_progress.h"
#include "model/diagnostics.h"
#include "store/document_database.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <optional>
#include <variant>

namespace tolvaris::cli {
namespace {

// Shared by the commands below: parse() registers it and each command asks for it through the same
// object.
const QCommandLineOption kJson(QStringLiteral("json"), QStringLiteral("Print one JSON object."));

// Parses `args` for `command` with its positional names; returns the
// positional values, or an exit code when the command line was bad or help was
// asked for.
std::variant<QStringList, int> parse(QCommandLineParser& parser, const QString& command,
                                     const QStringList& args, const QStringList& positional) {
    // Parsing happens in this function, so a command must add its own options to the parser before
    // calling it. An option added later would be refused as unknown.
    parser.addHelpOption();
    parser.addOption(kJson);
    for (const QString& name : positional)
        parser.addPositionalArgument(name, QString());
    // The parser skips the first entry as the program name, so one is put in front; without it DIR
    // would be lost. parse() returns false on an error, whereas process() would end the program.
    if (!parser.parse(QStringList{QStringLiteral("tolvaris-cli ") + command} + args))
        return usage_error(parser.errorText());
    // Tested before the values are counted, so "export --help" works without DIR and FILE.
    if (parser.isSet(QStringLiteral("help"))) {
        print_command_help(parser, command);
        return 0;
    }
    const QStringList values = parser.positionalArguments();
    // Too many values are refused like too few. "export DIR" gives 1 value where 2 are expected,
    // prints "export: expected DIR FILE" and returns 2.
    if (values.size() != positional.size())
        return usage_error(
            QStringLiteral("%1: expected %2").arg(command, positional.join(QLatin1Char(' '))));
    return values;
}

QString store_file(const QString& directory) {
    return QDir(directory).filePath(QString::fromUtf8(DocumentDatabase::DB_FILENAME));
}

// Used by export and cache-info, so both print the same keys. The JSON type keeps them in the
// order written here.
Json info_json(const CacheInfo& info) {
    return Json{{"collection_name", to_std(info.collection_name)},
                {"doc_count", info.doc_count},
                {"card_count", info.card_count}};
}

} // namespace

// Checks the folder, then that a store file is there, then that it looks like a store, and only
// then opens it. Exceptions from the store are not caught here and go to the caller.
int run_export(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes the card store of DIR to FILE as a cache file to share: document "
                       "paths reduced to file names, no full-text index."));
    const QCommandLineOption collection(QStringLiteral("collection"),
                                        QStringLiteral("Put every document into collection NAME."),
                                        QStringLiteral("NAME"));
    parser.addOption(collection);
    const auto parsed = parse(parser, QStringLiteral("export"), args,
                              {QStringLiteral("DIR"), QStringLiteral("FILE")});
    // get_if gives null when parse() returned the values. Otherwise help or an error has already
    // been printed and only the code is left to return.
    if (const int* code = std::get_if<int>(&parsed))
        return *code;
    const QStringList values = std::get<QStringList>(parsed);
    // The work uses the absolute path, while the messages about the folder quote it as the user
    // typed it.
    const QString directory = QDir(values.at(0)).absolutePath();
    if (!QFileInfo(directory).isDir())
        return failure(QStringLiteral("export: %1 is not a directory").arg(values.at(0)));
    // Must come before the store is opened: the constructor used below also creates a store, as
    // import relies on, so an export from the wrong folder would leave a new one there.
    if (!DocumentDatabase::exists_in(directory))
        return failure(QStringLiteral("export: no card store in %1 (no %2 there); "
                                      "'tolvaris-cli update %1' builds one")
                           .arg(values.at(0), QLatin1String(DocumentDatabase::DB_FILENAME)));
    if (!may_hold_store(store_file(directory)))
        return failure(QStringLiteral("export: %1 holds no card store; the file was left unchanged")
                           .arg(store_file(directory)));
    // Has to precede the opening of the store, so that diagnostics from that step do not land in
    // front of the JSON.
    if (parser.isSet(kJson))
        reserve_stdout_for_json();
    DocumentDatabase db(directory);
    // A relative FILE is resolved against the current directory, not against DIR.
    const QString target = QFileInfo(values.at(1)).absoluteFilePath();
    // value() is empty when the option was not given, so here a missing --collection and an empty
    // NAME are the same. Import tells them apart.
    const CacheInfo info = db.export_cache(target, parser.value(collection));
    if (parser.isSet(kJson)) {
        Json out = info_json(info);
        out["file"] = to_std(target);
        print_json(out);
        return 0;
    }
    // The file name is filled in last, so a "%1" in it is not taken for a place still to fill. The
    // text shows the bare name, the JSON the full path.
    print_line(QStringLiteral("Exported %1 docs, %2 cards to %3")
                   .arg(info.doc_count)
                   .arg(info.card_count)
                   .arg(printable_text(QFileInfo(target).fileName())));
    return 0;
}

// Adds a cache file to a store that may not exist yet. The checks on DIR and FILE come before the
// store is opened, because opening may create it. The import then runs with an optional progress
// line, and a failure is cleaned up here before it goes on to the caller.
int run_import(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Adds the documents and cards of cache FILE to the card store of DIR "
                       "(created when absent), under the file's collection name. Documents the "
                       "collection already holds are skipped."));
    const QCommandLineOption collection(
        QStringLiteral("collection"),
        QStringLiteral("Import into collection NAME instead of the file's own (\"\" for the "
                       "default collection)."),
        QStringLiteral("NAME"));
    const QCommandLineOption replace(
        QStringLiteral("replace"),
        QStringLiteral("Remove the collection's documents first (not for the default one)."));
    parser.addOption(collection);
    parser.addOption(replace);
    const auto parsed = parse(parser, QStringLiteral("import"), args,
                              {QStringLiteral("DIR"), QStringLiteral("FILE")});
    if (const int* code = std::get_if<int>(&parsed))
        return *code;
    const QStringList values = std::get<QStringList>(parsed);
    const QString directory = QDir(values.at(0)).absolutePath();
    if (!QFileInfo(directory).isDir())
        return failure(QStringLiteral("import: %1 is not a directory").arg(values.at(0)));
    // Checked before the store is opened, so a mistyped FILE does not leave a new store in DIR.
    if (!QFileInfo(values.at(1)).isFile())
        return failure(QStringLiteral("import: no such file %1").arg(values.at(1)));
    // A missing store is fine here, since import creates one. A file that is there under the
    // store's name must look like a store.
    if (DocumentDatabase::exists_in(directory) && !may_hold_store(store_file(directory)))
        return failure(QStringLiteral("import: %1 holds no card store; the file was left unchanged")
                           .arg(store_file(directory)));
    if (parser.isSet(kJson))
        reserve_stdout_for_json();
    // Must be asked before the next line, which creates the file. Asked afterwards, it would be
    // false every time and a failed import would leave its new store behind.
    const bool created = !DocumentDatabase::exists_in(directory);
    DocumentDatabase db(directory);
    // On a terminal the documents read show in one line that rewrites itself.
    std::optional<TerminalProgress> progress;
    // Left empty for JSON output or when no terminal is available; the import then gets a
    // show_progress that was never assigned.
    if (!parser.isSet(kJson) && TerminalProgress::available())
        progress.emplace(QStringLiteral("Importing"), QStringLiteral("documents"));
    ImportProgress show_progress;
    // The lambda holds progress by reference, so progress may be reset only after import_cache has
    // returned or thrown.
    if (progress)
        show_progress = [&progress](int read, int total) { progress->show(read, total); };
    ImportResult result;
    try {
        // The collection has three cases. Without the option it is nullopt and the file's own name
        // is used. With --collection "" it is present but empty and means the default collection.
        // With a NAME it is that name.
        result = db.import_cache(values.at(1),
                                 parser.isSet(collection)
                                     ? std::optional<QString>(parser.value(collection))
                                     : std::nullopt,
                                 parser.isSet(replace), show_progress);
        // The progress line is ended before the result is printed, so the two do not share a line.
        // The catch block does the same before the error is reported.
        progress.reset();
    } catch (...) {
        progress.reset();
        // A store made only for this import goes with it.
        if (created)
            QFile::remove(db.db_path());
        // Passed on unchanged, so the caller reports the reason and picks the exit code.
        throw;
    }
    if (parser.isSet(kJson)) {
        print_json(Json{{"documents", result.documents},
                        {"cards", result.cards},
                        {"collection_name", to_std(result.collection_name)}});
        return 0;
    }
    // File name and collection part go in together through the last call, so a "%4" in a file name
    // stays as it is. With 3 documents and 120 cards for collection A the line ends "into
    // collection 'A'"; with an empty name that part is dropped.
    print_line(QStringLiteral("Imported %1 docs, %2 cards from %3%4")
                   .arg(result.documents)
                   .arg(result.cards)
                   .arg(printable_text(QFileInfo(values.at(1)).fileName()),
                        result.collection_name.isEmpty()
                            ? QString()
                            : QStringLiteral(" into collection '%1'")
                                  .arg(printable_text(result.collection_name))));
    return 0;
}

// Checks the source folder and its store first and prepares DEST afterwards, so a wrong DIR does
// not create the destination folder. The copy itself is left to publish_to.
int run_publish(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Copies the card store of DIR, full-text index included, into the folder "
                       "DEST that a library server serves, replacing the store there in one "
                       "step: searches see the old store or the new one, never a part. DIR's "
                       "store may be updated meanwhile; the copy is the store as it was at one "
                       "moment. DEST is created when missing."));
    const auto parsed = parse(parser, QStringLiteral("publish"), args,
                              {QStringLiteral("DIR"), QStringLiteral("DEST")});
    if (const int* code = std::get_if<int>(&parsed))
        return *code;
    const QStringList values = std::get<QStringList>(parsed);
    const QString directory = QDir(values.at(0)).absolutePath();
    if (!QFileInfo(directory).isDir())
        return failure(QStringLiteral("publish: %1 is not a directory").arg(values.at(0)));
    if (!DocumentDatabase::exists_in(directory))
        return failure(QStringLiteral("publish: no card store in %1 (no %2 there); "
                                      "'tolvaris-cli update %1' builds one")
                           .arg(values.at(0), QLatin1String(DocumentDatabase::DB_FILENAME)));
    const QString destination = QDir(values.at(1)).absolutePath();
    // A path that does not exist passes this test and is made by mkpath below. An existing file is
    // refused.
    if (QFileInfo(destination).exists() && !QFileInfo(destination).isDir())
        return failure(QStringLiteral("publish: %1 is not a directory").arg(values.at(1)));
    // mkpath also creates missing parent folders and succeeds when the folder is already there.
    if (!QDir().mkpath(destination))
        return failure(QStringLiteral("publish: cannot create the folder %1").arg(values.at(1)));
    if (parser.isSet(kJson))
        reserve_stdout_for_json();
    // An older layout is brought up to date first, so the server can read the copy.
    DocumentDatabase source = open_store_for_reading(directory);
    const CacheInfo info = source.publish_to(destination);
    // The copy keeps the store's file name, so DEST can be opened like any folder that holds a
    // store.
    const QString target = QDir(destination).filePath(QLatin1String(DocumentDatabase::DB_FILENAME));
    if (parser.isSet(kJson)) {
        print_json(Json{{"doc_count", info.doc_count},
                        {"card_count", info.card_count},
                        {"file", to_std(target)}});
        return 0;
    }
    // The text shows the path with the platform's separators, while the JSON keeps Qt's forward
    // slashes.
    print_line(QStringLiteral("Published %1 docs, %2 cards to %3")
                   .arg(info.doc_count)
                   .arg(info.card_count)
                   .arg(printable_text(QDir::toNativeSeparators(target))));
    return 0;
}

int run_cache_info(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows the collection name and counts of cache FILE without importing it; "
                       "a file that import would refuse is refused, with the reason."));
    const auto parsed = parse(parser, QStringLiteral("cache-info"), args, {QStringLiteral("FILE")});
    if (const int* code = std::get_if<int>(&parsed))
        return *code;
    // parse() has made sure that there is exactly one value, so first() does not meet an empty
    // list.
    const QString path = std::get<QStringList>(parsed).first();
    // A folder is not a file either, so it gets the same message as a missing path.
    if (!QFileInfo(path).isFile())
        return failure(QStringLiteral("cache-info: no such file %1").arg(path));
    if (parser.isSet(kJson))
        reserve_stdout_for_json();
    // The same verdict as an import: a file import refuses is refused here,
    // with the same reason and exit code.
    const CacheInfo info = DocumentDatabase::read_cache_info(path);
    if (parser.isSet(kJson)) {
        print_json(info_json(info));
        return 0;
    }
    // An empty name is shown as "(none)" here, while the JSON carries the empty string.
    print_line(QStringLiteral("Collection: %1")
                   .arg(info.collection_name.isEmpty() ? QStringLiteral("(none)")
                                                       : printable_text(info.collection_name)));
    print_line(QStringLiteral("Documents: %1").arg(info.doc_count));
    print_line(QStringLiteral("Cards: %1").arg(info.card_count));
    return 0;
}

} // namespace tolvaris::cli

// tolvaris-cli status DIR [--health] [--json]: what the card store of DIR holds
// and, with --health, whether SQLite's quick check and the full-text index
// check find it sound (both read the whole store, so a plain status costs
// what its counts cost). Opens an existing store (bringing an older layout up
// to date, as the window does) and never creates one; exits 1 when a check,
// or an earlier search or update, found damage.

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "model/diagnostics.h"
#include "store/document_database.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <SQLiteCpp/SQLiteCpp.h>

namespace tolvaris::cli {

namespace {

// run_status fills this completely before anything is printed, so the JSON, the text and the
// damage report describe the same reading of the store.
struct StoreStatus {
    QString db_path;
    int documents = 0;
    int cards = 0;
    // Empty when the store has no such entry or its text is not a whole number; see
    // metadata_number.
    std::optional<int> schema_version;
    std::optional<int> year_logic_version;
    std::optional<QString> converter; // what built the store, e.g. "builtin 2"
    bool needs_backfill = false;
    QList<CollectionInfo> collections;
    // With --health both checks' findings; otherwise kNotChecked for the
    // database and, for the index, kNotChecked or the damage found earlier.
    StoreIntegrity integrity;
    // Has a value exactly when --health was given. health_json and print_health dereference it
    // without a test, so their callers must test it first.
    std::optional<LibraryHealth> health; // with --health
    QList<FailedDocument> failures;      // with --health
};

// Serves both as the text shown to the user and as the mark that a check did not run. The damage
// tests compare against it, so the same constant must be used wherever a check is skipped; a
// differently worded text would not be recognised as "not run".
const QString kNotChecked = QStringLiteral("not run (status --health runs it)");

// A check that did not run is not damage, so the mark is ruled out before database_ok() is asked.
// Without --health this is therefore false, whatever state the file is in.
bool database_damaged(const StoreStatus& status) {
    return status.integrity.database != kNotChecked && !status.integrity.database_ok();
}

// Unlike the database test, this can be true without --health, because the field may then hold
// damage that an earlier command put on record.
bool full_text_damaged(const StoreStatus& status) {
    return status.integrity.full_text != kNotChecked && !status.integrity.full_text_ok();
}

// Needs status.health to be set. The list starts as Json::array() so that a store without failures
// gives [] and not null.
Json health_json(const StoreStatus& status) {
    Json failures = Json::array();
    for (const FailedDocument& failure : status.failures)
        failures.push_back({{"file_path", to_std(failure.file_path)},
                            {"failed_at", to_std(failure.failed_at)},
                            {"reason", to_std(failure.reason)}});
    return Json{{"documents_not_stored", failures},
                {"cards_without_citation", status.health->without_citation},
                {"cards_without_emphasis", status.health->without_emphasis},
                {"cards_without_year", status.health->without_year}};
}

// The text counterpart of health_json, with the same need for status.health to be set. With no
// failures only the count line, ending in 0, is printed before the card counts.
void print_health(const StoreStatus& status) {
    print_line(QStringLiteral("Documents not stored: %1").arg(status.failures.size()));
    for (const FailedDocument& failure : status.failures)
        print_line(QStringLiteral("  %1: %2 (%3)")
                       .arg(printable_text(QDir::toNativeSeparators(failure.file_path)),
                            printable_text(failure.reason), failure.failed_at));
    print_line(QStringLiteral("Cards without a citation: %1").arg(status.health->without_citation));
    print_line(QStringLiteral("Cards without emphasis: %1").arg(status.health->without_emphasis));
    print_line(QStringLiteral("Cards without a year: %1").arg(status.health->without_year));
}

// ok starts false and is set only by a successful toInt, so an absent key, "7b" and a number too
// large for int all give nullopt. A stored "0" gives 0, which stays distinct from no entry.
std::optional<int> metadata_number(DocumentDatabase& db, const char* key) {
    const std::optional<QString> text = db.get_metadata(QString::fromUtf8(key));
    bool ok = false;
    const int value = text ? text->toInt(&ok) : 0;
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Keeps the key in the object with null as its value, so a reader of the JSON finds the same
// version keys whether or not the store has them.
Json optional_json(std::optional<int> value) {
    return value ? Json(*value) : Json(nullptr);
}

QString optional_text(std::optional<int> value) {
    return value ? QString::number(*value) : QStringLiteral("(none)");
}

void print_status(const StoreStatus& status, bool as_json) {
    if (as_json) {
        Json collections = Json::array();
        for (const CollectionInfo& info : status.collections)
            collections.push_back({{"name", to_std(info.name)},
                                   {"documents", info.documents},
                                   {"cards", info.cards}});
        // The two check fields are texts, not flags: they hold a check's finding or the
        // kNotChecked sentence, so a reader has to allow for both.
        Json object{
            {"db_path", to_std(status.db_path)},
            {"documents", status.documents},
            {"cards", status.cards},
            {"schema_version", optional_json(status.schema_version)},
            {"year_logic_version", optional_json(status.year_logic_version)},
            {"converter", status.converter ? Json(to_std(*status.converter)) : Json(nullptr)},
            {"needs_backfill", status.needs_backfill},
            {"collections", collections},
            {"database_check", to_std(status.integrity.database)},
            {"full_text_check", to_std(status.integrity.full_text)}};
        // Without --health the key is left out altogether, not set to null; the test also guards
        // the dereferences in health_json.
        if (status.health)
            object["health"] = health_json(status);
        print_json(object);
        // Ends the JSON case here, since the text lines below would otherwise follow the object on
        // the same output.
        return;
    }
    print_line(
        QStringLiteral("Store: %1").arg(printable_text(QDir::toNativeSeparators(status.db_path))));
    print_line(QStringLiteral("Documents: %1").arg(status.documents));
    print_line(QStringLiteral("Cards: %1").arg(status.cards));
    print_line(QStringLiteral("Schema version: %1").arg(optional_text(status.schema_version)));
    print_line(
        QStringLiteral("Year-logic version: %1").arg(optional_text(status.year_logic_version)));
    print_line(QStringLiteral("Converter: %1")
                   .arg(status.converter ? *status.converter : QStringLiteral("(none)")));
    print_line(QStringLiteral("One-time upgrade needed: %1")
                   .arg(status.needs_backfill ? QStringLiteral("yes") : QStringLiteral("no")));
    print_line(QStringLiteral("Collections:"));
    if (status.collections.isEmpty())
        print_line(QStringLiteral("  (none)"));
    for (const CollectionInfo& info : status.collections)
        print_line(QStringLiteral("  %1: %2 documents, %3 cards")
                       .arg(printable_text(info.name))
                       .arg(info.documents)
                       .arg(info.cards));
    print_line(QStringLiteral("Database check: %1").arg(status.integrity.database));
    print_line(QStringLiteral("Full-text index check: %1").arg(status.integrity.full_text));
    if (status.health)
        print_health(status);
}

// The one-line failure for a store whose checks found damage, with the way out.
int report_damage(const StoreStatus& status, const QString& directory) {
    // Call this only when one of the two damage tests holds. The database comes first: if both are
    // damaged, only its message is given, and the rebuild it names makes a new store, while the
    // update named below deals with the index alone.
    if (database_damaged(status))
        return failure(QStringLiteral("status: the card store %1 is damaged (%2); "
                                      "'tolvaris-cli update --rebuild %3' moves it aside and "
                                      "builds a new store")
                           .arg(QDir::toNativeSeparators(status.db_path), status.integrity.database,
                                directory));
    return failure(
        QStringLiteral("status: the full-text index of %1 is damaged (%2); "
                       "'tolvaris-cli update %3' rebuilds it")
            .arg(QDir::toNativeSeparators(status.db_path), status.integrity.full_text, directory));
}

} // namespace

int run_status(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows what the card store of DIR holds; never creates a store."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("json"), QStringLiteral("Print one JSON object.")});
    parser.addOption({QStringLiteral("health"),
                      QStringLiteral("Also check the database and its full-text index (both "
                                     "read the whole store), list the documents that gave no "
                                     "cards or failed, with the reasons, and count the cards "
                                     "without a citation, emphasis or year.")});
    parser.addPositionalArgument(QStringLiteral("dir"), QStringLiteral("the document folder"));
    // The command name fills the program-name slot, which the parser skips. An unknown option
    // makes parse() return false and ends in the usage error.
    if (!parser.parse(QStringList{QStringLiteral("tolvaris-cli status")} + args))
        return usage_error(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        print_command_help(parser, QStringLiteral("status"));
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return usage_error(QStringLiteral("status: expected exactly one DIR argument"));
    const QString directory = positional.at(0);
    // From here the tests go from the folder to the file name to the file itself, each with its
    // own message, and all of them come before the store is opened.
    if (!QFileInfo(directory).isDir())
        return failure(QStringLiteral("status: %1 is not a directory").arg(directory));
    // The two-argument arg call puts the directory in both %1 places, in the message and in the
    // suggested command, and the file name in %2.
    if (!DocumentDatabase::exists_in(directory))
        return failure(QStringLiteral("status: no card store in %1 (no %2 there); "
                                      "'tolvaris-cli update %1' builds one")
                           .arg(directory, QLatin1String(DocumentDatabase::DB_FILENAME)));
    const QString db_path =
        QDir(directory).filePath(QString::fromUtf8(DocumentDatabase::DB_FILENAME));
    // Must stay ahead of open_store_for_reading, which may bring an older layout up to date and so
    // write to the file. Returning here is what lets the message say that the file was left
    // unchanged.
    if (!may_hold_store(db_path))
        return failure(QStringLiteral("status: %1 holds no card store; the file was left unchanged")
                           .arg(db_path));

    // Done before the store is opened, so that it is already in force while the store is opened
    // and read.
    if (parser.isSet(QStringLiteral("json")))
        reserve_stdout_for_json();
    DocumentDatabase db = open_store_for_reading(directory);
    StoreStatus status;
    status.db_path = db.db_path();
    status.documents = db.get_cached_count();
    status.cards = db.get_card_count();
    // The key texts are the names under which the store keeps its metadata; a misspelt one would
    // raise no error and simply show as "(none)" or null.
    status.schema_version = metadata_number(db, "schema_version");
    status.year_logic_version = metadata_number(db, "year_logic_version");
    status.converter = db.get_metadata(QStringLiteral("converter"));
    status.needs_backfill = db.needs_backfill();
    status.collections = db.list_collections();
    const bool health = parser.isSet(QStringLiteral("health"));
    if (health) {
        status.integrity = db.check_integrity();
        // Puts index damage on record in the store. A later status without --health reads it back
        // through full_text_check_request and reports it without running the check again.
        if (!status.integrity.full_text_ok())
            db.request_full_text_check(status.integrity.full_text);
        status.health = db.library_health();
        status.failures = db.list_failures();
    } else {
        // Both checks read the whole store; without --health only what an
        // earlier search, check or update found is told.
        status.integrity.database = kNotChecked;
        // With a request on record this is the damage text, and the command ends in report_damage;
        // with none it is kNotChecked, which full_text_damaged does not count as damage.
        status.integrity.full_text = db.full_text_check_request().value_or(kNotChecked);
    }
    // The full status is printed before the damage is judged, so a damaged store still shows its
    // counts and check results, followed by the failure line and its exit code.
    print_status(status, parser.isSet(QStringLiteral("json")));
    if (database_damaged(status) || full_text_damaged(status))
        return report_damage(status, directory);
    return 0;
}

} // namespace tolvaris::cli

// tolvaris-cli remote: the library server from the command line, through the
// same client the window uses.
//
//   tolvaris-cli remote --server URL --user NAME [--json] collections
//   tolvaris-cli remote --server URL --user NAME [--json] search [options] TEXT
//   tolvaris-cli remote --server URL --user NAME [--json] cards DB:ID...
//   tolvaris-cli remote --server URL --user NAME doc PATH OUT
//
// The password comes from TOLVARIS_PASSWORD, else from the first line of
// standard input; it is never printed.

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/result_text.h"
#include "cli/search_options.h"
#include "client/server_client.h"
#include "model/diagnostics.h"
#include "model/markdown_text.h"
#include "search/search_query.h"
#include "search/search_results.h"

#include <QCommandLineParser>
#include <QFile>
#include <QProcessEnvironment>

#include <iostream>
#include <string>

namespace tolvaris::cli {

namespace {

// Used by both --help and the usage error, so a new action or option has to be described only
// once. The list of accepted actions in run_remote is separate and must be kept in step.
const QString kRemoteUsage = QStringLiteral(
    "remote --server URL --user NAME [--json] (collections | search [options] TEXT | "
    "cards DB:ID... | doc PATH OUT)");

// Filled in by parse_remote. Once that succeeds, server, user and action are not empty, but action
// may still be an unknown word until run_remote has checked it.
struct RemoteOptions {
    QString server;
    QString user;
    bool json = false;
    QString action;
    // The words after the action, untouched and in order. Each action checks and reads them
    // itself.
    QStringList rest;
};

// The reference is written as DB:ID, the form `remote cards` takes: path "a/b.db" and card 42
// become "a/b.db:42".
void print_remote_result(int position, const SearchResult& r) {
    print_line(
        result_text(position, r, r.server_db_path + QLatin1Char(':') + QString::number(r.card_id)));
}

// The words before the action are the remote options; the action's own
// options and arguments follow it.
std::optional<int> parse_remote(const QStringList& args, RemoteOptions& options) {
    // The walk ends at the first word that is neither an option nor an option's value. Options
    // after the action are not looked at here, so `search --db X` does not fail as an unknown
    // remote option.
    for (qsizetype idx = 0; idx < args.size(); ++idx) {
        const QString& word = args.at(idx);
        if (word == QLatin1String("--help") || word == QLatin1String("-h")) {
            print_line(QStringLiteral("Usage: tolvaris-cli ") + kRemoteUsage +
                       QStringLiteral("\n\nThe password is read from TOLVARIS_PASSWORD, else "
                                      "from standard input.\nsearch takes ") +
                       option_summary(kSearchOptions, kRemoteSearchOptions) +
                       QStringLiteral(" (--db is repeatable; default every database)."));
            return 0;
        }
        if (word == QLatin1String("--json")) {
            options.json = true;
        } else if (word == QLatin1String("--server") || word == QLatin1String("--user")) {
            // The next word is taken as the value whatever it looks like, even when it starts with
            // a dash, and ++idx steps over it. If the option is given twice, the later value wins.
            if (idx + 1 >= args.size())
                return usage_error(QStringLiteral("remote: %1 needs a value").arg(word));
            (word == QLatin1String("--server") ? options.server : options.user) = args.at(++idx);
        } else if (word.startsWith(QLatin1Char('-'))) {
            return usage_error(QStringLiteral("remote: unknown option '%1'").arg(word));
        } else {
            options.action = word;
            // In `--server S --user U search --db a text` the action is at index 4, so rest
            // becomes `--db a text`.
            options.rest = args.mid(idx + 1);
            break;
        }
    }
    // Tidied before the test below, so a user name made up only of blanks counts as missing.
    options.server = normalize_server_url(options.server);
    options.user = options.user.trimmed();
    if (options.server.isEmpty() || options.user.isEmpty() || options.action.isEmpty())
        return usage_error(QStringLiteral("usage: tolvaris-cli ") + kRemoteUsage);
    // No value means the caller goes on. A value, 0 after help included, is the exit code to stop
    // with.
    return std::nullopt;
}

QString read_password() {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Being set is enough: a variable that is set but empty gives an empty password, and standard
    // input is not read.
    if (env.contains(QStringLiteral("TOLVARIS_PASSWORD")))
        return env.value(QStringLiteral("TOLVARIS_PASSWORD"));
    std::string line;
    // There is no prompt, so in a terminal the command simply waits for a line. At end of input
    // the line stays empty and the login is tried with an empty password.
    std::getline(std::cin, line);
    // getline removes only the LF. From a file with CR LF line ends "abc" would arrive as "abc\r"
    // and no longer match the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

int run_collections(ServerClient& client, const RemoteOptions& options) {
    const QList<ServerCollection> collections = client.fetch_collections();
    if (options.json) {
        Json out = Json::array();
        for (const ServerCollection& collection : collections) {
            Json databases = Json::array();
            for (const ServerDatabase& db : collection.databases)
                databases.push_back(Json{{"name", to_std(db.name)},
                                         {"rel_path", to_std(db.rel_path)},
                                         {"doc_count", db.doc_count},
                                         {"card_count", db.card_count}});
            out.push_back(Json{{"name", to_std(collection.name)},
                               {"sort_order", collection.sort_order},
                               {"databases", std::move(databases)}});
        }
        print_json(out);
        return 0;
    }
    for (const ServerCollection& collection : collections) {
        // Names come from the server and go to a terminal here, so they pass through
        // printable_text first. The JSON form keeps them as received, so a script can use rel_path
        // as it stands.
        print_line(printable_text(collection.name));
        for (const ServerDatabase& db : collection.databases)
            print_line(QStringLiteral("  %1  (%2)  %3 docs, %4 cards")
                           .arg(printable_text(db.name), printable_text(db.rel_path))
                           .arg(db.doc_count)
                           .arg(db.card_count));
    }
    return 0;
}

int run_remote_search(ServerClient& client, const RemoteOptions& options) {
    QCommandLineParser parser;
    // Both option tables must be registered before parsing, as the parser refuses an option it has
    // not been told about.
    add_command_options(parser, kSearchOptions);
    add_command_options(parser, kRemoteSearchOptions);
    if (!parser.parse(QStringList{QStringLiteral("tolvaris-cli remote search")} + options.rest))
        return usage_error(parser.errorText());
    if (parser.positionalArguments().size() != 1)
        return usage_error(QStringLiteral("remote search: expected one TEXT"));
    // --json counts in either place, before the action or among the search options.
    const bool json = options.json || parser.isSet(QStringLiteral("json"));
    // Needed for a --json given after `search`. With one given before the action, run_remote has
    // already made this call, so reserve_stdout_for_json must bear being called twice.
    if (json)
        reserve_stdout_for_json();
    SearchRequest request;
    if (const std::optional<QString> error =
            read_search_options(parser, QStringLiteral("remote search"), request))
        return usage_error(*error);
    const QString box_text = parser.positionalArguments().constFirst();
    const SearchQuery query(join_search_box_text(box_text));
    // Tested on the parsed query, not the typed text, so input that leaves nothing to search for
    // is refused before the collections are fetched or a search is sent.
    if (query.is_empty())
        return usage_error(QStringLiteral("Please enter a search term."));

    // Set after read_search_options, so the values assigned here are the ones that count, whatever
    // that call put in these two fields.
    request.query = query.raw();
    request.db_paths = parser.values(QStringLiteral("db"));
    // Without --db the collections are fetched first and the path of each database in them is
    // added, which costs one more call to the client. Paths given with --db are used as typed and
    // not compared with that list.
    if (request.db_paths.isEmpty())
        for (const ServerCollection& collection : client.fetch_collections())
            for (const ServerDatabase& db : collection.databases)
                request.db_paths.append(db.rel_path);
    ServerSearchOutcome outcome = client._perform_search_server(request);
    if (!outcome.ok)
        return failure(outcome.error);
    sort_results_inplace(outcome.results, request.sort);
    // The filter works on the list just sorted and is given the same sort. What it returns is what
    // gets printed and counted, so positions and the total leave out results it dropped.
    const QList<SearchResult> results =
        apply_file_filter(outcome.results, request.file_filter, request.sort);
    if (json) {
        Json list = Json::array();
        for (const SearchResult& result : results)
            list.push_back(result_json(result));
        print_json(list);
        return 0;
    }
    for (qsizetype idx = 0; idx < results.size(); ++idx)
        print_remote_result(static_cast<int>(idx + 1), results.at(idx));
    const QString what = request.blocks() ? QStringLiteral("block card") : QStringLiteral("card");
    // The plural follows the count: 1 gives "1 card", 3 gives "3 cards", and an empty block search
    // gives "No matching block cards found." An empty result still ends with exit code 0.
    print_line(results.isEmpty() ? QStringLiteral("No matching %1s found.").arg(what)
                                 : QStringLiteral("%1 %2%3")
                                       .arg(results.size())
                                       .arg(what)
                                       .arg(results.size() == 1 ? QString() : QStringLiteral("s")));
    return 0;
}

// All words are checked before the server is asked, so one malformed DB:ID stops the command with
// nothing fetched or printed.
int run_remote_cards(ServerClient& client, const RemoteOptions& options) {
    QList<CardKey> keys;
    for (const QString& word : options.rest) {
        // Split at the last colon, since the path may hold one itself: "a:b.db:7" is path "a:b.db"
        // and id 7. With no colon, or with nothing before it as in ":7", the number is not parsed
        // and `ok` stays false.
        const qsizetype colon = word.lastIndexOf(QLatin1Char(':'));
        bool ok = false;
        const qint64 id = colon > 0 ? word.mid(colon + 1).toLongLong(&ok) : 0;
        if (!ok || id <= 0)
            return usage_error(QStringLiteral("remote cards: '%1' is not DB:ID").arg(word));
        keys.append({word.left(colon), id});
    }
    if (keys.isEmpty())
        return usage_error(QStringLiteral("remote cards: give at least one DB:ID"));
    // All cards are asked for in one call, and the answer is looked up by key. The loop below
    // follows `keys`, not the map, so output keeps the order of the command line and a card named
    // twice is shown twice.
    const std::map<CardKey, QString> texts = client._fetch_cards_server(keys);
    bool all_found = true;
    Json out = Json::array();
    for (const CardKey& key : keys) {
        const auto found = texts.find(key);
        // One missing card makes the whole command end with kExitFailure, but the cards that were
        // found are still printed.
        all_found = all_found && found != texts.end();
        if (options.json) {
            // A missing card keeps its entry, with null for the text, so the array has one element
            // for each DB:ID asked for.
            out.push_back(
                Json{{"db", to_std(key.first)},
                     {"id", key.second},
                     {"section_markdown",
                      found != texts.end() ? Json(to_std(found->second)) : Json(nullptr)}});
        } else if (found != texts.end()) {
            // The card's text is joined on after the arg calls, so a "%1" inside it is not taken
            // for a placeholder.
            print_line(
                QStringLiteral("== %1:%2 ==\n").arg(printable_text(key.first)).arg(key.second) +
                found->second);
        } else {
            print_line(QStringLiteral("== %1:%2 == (not found)")
                           .arg(printable_text(key.first))
                           .arg(key.second));
        }
    }
    if (options.json)
        print_json(out);
    return all_found ? 0 : kExitFailure;
}

int run_remote_doc(ServerClient& client, const RemoteOptions& options) {
    if (options.rest.size() != 2)
        return usage_error(QStringLiteral("remote doc: expected PATH and OUT"));
    // The document is held in memory before OUT is opened, so an existing file is not emptied
    // while the download is still running.
    const QByteArray bytes = client.download_document(options.rest.at(0));
    QFile out(options.rest.at(1));
    // WriteOnly replaces what an existing OUT held. A write that takes fewer bytes than were
    // downloaded is treated as a failure, just like a file that cannot be opened.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return failure(
            QStringLiteral("Cannot write %1: %2").arg(out.fileName(), out.errorString()));
    print_line(QStringLiteral("Saved %1 bytes to %2").arg(bytes.size()).arg(out.fileName()));
    return 0;
}

} // namespace

int run_remote(const QStringList& args) {
    RemoteOptions options;
    if (const std::optional<int> exit_code = parse_remote(args, options))
        return *exit_code;
    const QStringList actions = {QStringLiteral("collections"), QStringLiteral("search"),
                                 QStringLiteral("cards"), QStringLiteral("doc")};
    // Checked before the password is read and the login made, so a mistyped action is reported
    // without contacting the server. The action's own arguments are checked only after the login.
    if (!actions.contains(options.action))
        return usage_error(QStringLiteral("remote: unknown action '%1'").arg(options.action));
    if (options.json)
        reserve_stdout_for_json();
    ServerClient client;
    // The password is read only at this point, so a bad command line never waits on standard
    // input. The same client is then passed to the action, which relies on this login.
    const LoginOutcome login =
        client._connect_to_server(options.server, options.user, read_password());
    if (!login.ok)
        return failure(QStringLiteral("Login failed: ") + login.message);
    if (options.action == QLatin1String("collections"))
        return run_collections(client, options);
    if (options.action == QLatin1String("search"))
        return run_remote_search(client, options);
    if (options.action == QLatin1String("cards"))
        return run_remote_cards(client, options);
    // Only "doc" can get this far, because the list above let four actions through and three have
    // returned. An action added to that list without a branch of its own would be run as a
    // document download.
    return run_remote_doc(client, options);
}

} // namespace tolvaris::cli

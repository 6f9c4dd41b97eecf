// The client against the real server over HTTP: what a user of the window's
// server mode gets, compared with the same operations on the local stores.

#include "server_fixture.h"

#include "search/card_search.h"
#include "search/search_query.h"
#include "search/search_results.h"
#include "store/document_database.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <set>

namespace tolvaris::server_testing {

namespace {

// These paths are relative to the library root: the first segment is the collection and the rest
// is the database name, so this one is database "Backfiles [NDT]/Aff" in collection "NDT". The
// same string is passed to db_dir, put in a request's db_paths, and used as the prefix of a
// document path.
const QString kAff = QStringLiteral("NDT/Backfiles [NDT]/Aff");
const QString kNeg = QStringLiteral("NDT/Backfiles [NDT]/Neg");
const QString kMisc = QStringLiteral("NDT/Misc");
const QString kTransit = QStringLiteral("Other/Transit");

// A file that cannot be opened gives an empty array instead of a failure. Two empty arrays compare
// equal, so a byte comparison proves a copy only if one side is also known to be non-empty.
QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Everything a result carries except where its document lies, which a
// server reports relative to its library and a local store as stored.
void expect_same_card(const SearchResult& remote, const SearchResult& local,
                      bool compare_duplicates) {
    // The checks below are non-fatal, so one run reports all the fields that differ. The trace
    // adds the card's raw header to each failure, which tells the cards apart when a caller
    // compares whole lists.
    SCOPED_TRACE(local.raw_header.toStdString());
    EXPECT_EQ(remote.file_name, local.file_name);
    EXPECT_EQ(remote.header_text, local.header_text);
    EXPECT_EQ(remote.display_header, local.display_header);
    EXPECT_EQ(remote.matched_text, local.matched_text);
    EXPECT_EQ(remote.raw_header, local.raw_header);
    EXPECT_EQ(remote.parent_header, local.parent_header);
    EXPECT_EQ(remote.h1_header, local.h1_header);
    EXPECT_EQ(remote.h2_header, local.h2_header);
    EXPECT_EQ(remote.citation_text, local.citation_text);
    EXPECT_EQ(remote.citation_md, local.citation_md);
    EXPECT_EQ(remote.citation_year, local.citation_year);
    EXPECT_EQ(remote.read_words, local.read_words);
    EXPECT_EQ(remote.card_id, local.card_id);
    EXPECT_EQ(remote.matched_terms, local.matched_terms);
    EXPECT_EQ(remote.match_count, local.match_count);
    EXPECT_EQ(remote.fingerprint, local.fingerprint);
    EXPECT_EQ(remote.collection, local.collection);
    EXPECT_EQ(remote.db_frequency, local.db_frequency);
    // The duplicate fields can be compared only if both sides still hold the unfolded rows. A
    // caller whose request hides duplicates passes false here.
    if (compare_duplicates) {
        EXPECT_EQ(remote.duplicate_count, local.duplicate_count);
        EXPECT_EQ(remote.duplicate_files, local.duplicate_files);
    }
}

} // namespace

// The test never logs in: the fixture hands over client_ already connected and holding a token.
// The ping time is optional, so it is asserted to be present before it is dereferenced.
TEST_F(LibraryServerTest, LoginGivesATokenAndHealthIsOk) {
    EXPECT_TRUE(client_->server_connected());
    EXPECT_FALSE(client_->server_token().isEmpty());
    EXPECT_EQ(client_->check_health(), QStringLiteral("ok"));
    ASSERT_TRUE(client_->last_ping_ms().has_value());
    EXPECT_GE(*client_->last_ping_ms(), 0.0);
}

// "Other" comes first although "NDT" precedes it alphabetically, so a listing sorted by name would
// fail here. The size is asserted before the fixed indexes are used.
TEST_F(LibraryServerTest, CollectionsListTheFoldersInSortOrder) {
    const QList<ServerCollection> collections = client_->fetch_collections();
    ASSERT_EQ(collections.size(), 2);
    EXPECT_EQ(collections[0].name, QStringLiteral("Other"));
    EXPECT_EQ(collections[0].sort_order, 1);
    EXPECT_EQ(collections[1].name, QStringLiteral("NDT"));
    QStringList names;
    QStringList paths;
    // The counts the server reports are checked against the same store opened directly from disk.
    // Names and paths are gathered in the order received, so the two list comparisons after the
    // loop check order as well as content.
    for (const ServerDatabase& db : collections[1].databases) {
        names.append(db.name);
        paths.append(db.rel_path);
        DocumentDatabase local = DocumentDatabase::open_read_only(db_dir(db.rel_path));
        EXPECT_EQ(db.doc_count, local.get_cached_count()) << db.rel_path.toStdString();
        EXPECT_EQ(db.card_count, local.get_card_count()) << db.rel_path.toStdString();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Backfiles [NDT]/Aff"),
                                  QStringLiteral("Backfiles [NDT]/Neg"), QStringLiteral("Misc")}));
    EXPECT_EQ(paths, (QStringList{kAff, kNeg, kMisc}));
}

// One search as a user would type it, with the two switches that are copied into the request. The
// text may hold several parts separated by semicolons, which join_search_box_text turns into a
// single query.
struct SearchCase {
    const char* box_text;
    bool emph_only;
    bool hide_dupes;
};

// Combines the server fixture with a parameter, so each SearchCase runs as a test of its own with
// the fixture's set-up.
class ServerSearchTest : public LibraryServerTest,
                         public ::testing::WithParamInterface<SearchCase> {};

TEST_P(ServerSearchTest, ResultsEqualTheLocalSearchOfTheSameStore) {
    const SearchCase& param = GetParam();
    // The typed text is joined once, and query.raw() goes into the one request that both searches
    // receive. A difference in the results therefore cannot come from a difference in the query.
    const SearchQuery query(join_search_box_text(QString::fromUtf8(param.box_text)));
    // The databases are searched one at a time. Results are matched by index, so the order within
    // one store is compared without any merging of several stores coming into it.
    for (const QString& rel_path : {kAff, kNeg, kTransit}) {
        SCOPED_TRACE(rel_path.toStdString());
        const DocumentDatabase local_db = DocumentDatabase::open_read_only(db_dir(rel_path));
        SearchRequest request;
        request.query = query.raw();
        request.db_paths = {rel_path};
        request.emphasized_only = param.emph_only;
        request.hide_duplicates = param.hide_dupes;
        const QList<SearchResult> local = hit_rows_to_results(search_cards(local_db, request));
        const ServerSearchOutcome remote = client_->_perform_search_server(request);
        ASSERT_TRUE(remote.ok) << remote.error.toStdString();
        // Equal sizes must be a fatal assertion, because the loop indexes the remote list with the
        // local list's indexes. It also makes a card missing from either side fail.
        ASSERT_EQ(remote.results.size(), local.size());
        for (qsizetype idx = 0; idx < local.size(); ++idx) {
            const SearchResult& result = remote.results[idx];
            // The server folds before the client sees the rows: the fold counts stay local.
            expect_same_card(result, local[idx], !param.hide_dupes);
            // The location fields are checked against the request because expect_same_card leaves
            // them out. For this database set a hit in kAff reports "NDT/Backfiles [NDT]/Aff/"
            // followed by its file name, the form that download_document takes.
            EXPECT_EQ(result.server_db_path, rel_path);
            EXPECT_EQ(result.file_path, rel_path + QLatin1Char('/') + result.file_name);
            EXPECT_EQ(result.directory, rel_path);
        }
    }
}

// The cases vary both switches and the number of terms. If the last one finds nothing, the
// comparison loop does not run, and the test then rests on the server answering ok with a list as
// empty as the local one.
INSTANTIATE_TEST_SUITE_P(Queries, ServerSearchTest,
                         ::testing::Values(SearchCase{"storage", true, true},
                                           SearchCase{"storage", false, false},
                                           SearchCase{"pollinator; habitat", false, true},
                                           SearchCase{"transit fare", true, false},
                                           SearchCase{"no such word anywhere", false, true}));

TEST_F(LibraryServerTest, SearchOverSeveralDatabasesPrefetchesTheTopCards) {
    SearchRequest request;
    request.query = QStringLiteral("the");
    request.db_paths = {kAff, kNeg, kMisc, kTransit};
    request.emphasized_only = false;
    const ServerSearchOutcome outcome = client_->_perform_search_server(request);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    // More than 30 hits are needed because at most 30 cards are picked for prefetching. With fewer
    // hits all of them might be picked, and the branch for unfilled results would go untested.
    ASSERT_GT(outcome.results.size(), 30);
    std::set<std::string> databases;
    for (const SearchResult& result : outcome.results)
        databases.insert(result.server_db_path.toStdString());
    EXPECT_EQ(databases.size(), 4u);

    // The picks are worked out again from the returned results, and tell which cards the client
    // should already have filled. They are keyed by database path and card id together, since a
    // card id is looked up within its own store.
    const QList<CardKey> picks = prefetch_picks(outcome.results);
    EXPECT_LE(picks.size(), 30);
    int filled = 0;
    for (const SearchResult& result : outcome.results) {
        const bool picked = picks.contains(CardKey{result.server_db_path, result.card_id});
        // A result outside the picks must arrive without text; its section can be fetched later
        // through fetch_section_markdown.
        if (!picked) {
            EXPECT_TRUE(result.full_section_text.isEmpty());
            continue;
        }
        DocumentDatabase local = DocumentDatabase::open_read_only(db_dir(result.server_db_path));
        EXPECT_EQ(result.full_section_text, local.get_section_markdown(result.card_id));
        EXPECT_TRUE(result.full_section_text.startsWith(QStringLiteral("#### ")));
        ++filled;
    }
    // Equal numbers mean that no pick was left without a matching result. A pick naming an absent
    // card would leave filled too low, and a key shared by two results would push it too high.
    EXPECT_EQ(filled, picks.size());
}

// The cap applies to the reply as a whole. If it were applied to each database separately, these
// two could return up to 14 results instead of 7.
TEST_F(LibraryServerTest, MaxResultsCapsTheReply) {
    SearchRequest request;
    request.query = QStringLiteral("the");
    request.db_paths = {kAff, kNeg};
    request.emphasized_only = false;
    request.hide_duplicates = false;
    request.max_results = 7;
    const ServerSearchOutcome outcome = client_->_perform_search_server(request);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.results.size(), 7);
}

TEST_F(LibraryServerTest, RelevanceOverSeveralDatabasesCutsTheFullOrder) {
    // By match count, equal counts in the order the databases were asked
    // for: a cut reply's results are the head of the whole one's.
    const QStringList databases = {kTransit, kAff, kMisc, kNeg};
    SearchRequest request;
    request.query = QStringLiteral("the OR storage OR grid");
    request.db_paths = databases;
    request.emphasized_only = false;
    request.hide_duplicates = false;
    request.max_results = 100000;
    const ServerSearchOutcome whole = client_->_perform_search_server(request);
    ASSERT_TRUE(whole.ok) << whole.error.toStdString();
    ASSERT_GT(whole.results.size(), 20);
    // Collects the distinct match counts seen from the second result on. More than one is required
    // after the loop, because a list of equal counts would satisfy the descending check without
    // testing it.
    std::set<int> counts;
    for (qsizetype idx = 1; idx < whole.results.size(); ++idx) {
        const SearchResult& before = whole.results[idx - 1];
        const SearchResult& after = whole.results[idx];
        counts.insert(after.match_count);
        ASSERT_GE(before.match_count, after.match_count) << idx;
        // A tie is settled by the position in the requested list. Of two hits with three matches
        // each, one from kTransit (index 0) must come before one from kMisc (index 2).
        if (before.match_count == after.match_count) {
            ASSERT_LE(databases.indexOf(before.server_db_path),
                      databases.indexOf(after.server_db_path))
                << idx;
        }
    }
    EXPECT_GT(counts.size(), 1u);
    // The cuts cover a single result, a handful, and one less than the whole. Since the whole list
    // has more than 20 entries, each cut is shorter than it and the indexes below stay within it.
    for (const int max_results : {1, 9, static_cast<int>(whole.results.size()) - 1}) {
        request.max_results = max_results;
        const ServerSearchOutcome cut = client_->_perform_search_server(request);
        ASSERT_TRUE(cut.ok) << cut.error.toStdString();
        // The client folds equal tags of a document into one result.
        ASSERT_LE(cut.results.size(), max_results);
        // The lower bound uses integer division. For 1 it is 9 / 10 = 0 and for 9 it is 81 / 10 =
        // 8, so those cuts must be completely full; for 100 it would be 90, leaving room for
        // folding.
        ASSERT_GT(cut.results.size(), max_results * 9 / 10);
        for (qsizetype idx = 0; idx < cut.results.size(); ++idx) {
            EXPECT_EQ(cut.results[idx].card_id, whole.results[idx].card_id) << idx;
            EXPECT_EQ(cut.results[idx].server_db_path, whole.results[idx].server_db_path) << idx;
        }
    }
}

TEST_F(LibraryServerTest, BlockScopeEqualsTheLocalBlockSearch) {
    const QString box_text = QStringLiteral("grid; storage");
    const SearchQuery query(join_search_box_text(box_text));
    const DocumentDatabase local_db = DocumentDatabase::open_read_only(db_dir(kAff));
    // The two sides take the words by different routes: the local block search reads the typed
    // text from heading_words, while the remote request below carries the joined query and leaves
    // heading_words alone.
    SearchRequest local_request;
    local_request.scope = SearchScope::blocks;
    local_request.heading_words = box_text;
    QList<SearchResult> local = hit_rows_to_results(search_blocks(local_db, local_request));
    ASSERT_FALSE(local.isEmpty());
    // Block rows carry no store frequency; the client counts the shown cards
    // that share a fingerprint instead.
    QHash<QString, int> shown;
    // Counting needs a pass of its own, since a card's number is known only once the whole list
    // has been seen. Three shown cards with one fingerprint each end up with at least 3; cards
    // with an empty fingerprint are left as they are.
    for (const SearchResult& result : local)
        shown[result.fingerprint] += 1;
    for (SearchResult& result : local)
        if (!result.fingerprint.isEmpty())
            result.db_frequency = std::max(result.db_frequency, shown.value(result.fingerprint));
    SearchRequest request;
    request.query = query.raw();
    request.db_paths = {kAff};
    request.scope = SearchScope::blocks;
    request.hide_duplicates = false;
    const ServerSearchOutcome remote = client_->_perform_search_server(request);
    ASSERT_TRUE(remote.ok) << remote.error.toStdString();
    ASSERT_EQ(remote.results.size(), local.size());
    for (qsizetype idx = 0; idx < local.size(); ++idx)
        expect_same_card(remote.results[idx], local[idx], true);
}

TEST_F(LibraryServerTest, CardFetchReturnsTheStoredMarkdownAndLeavesOutMissingCards) {
    DocumentDatabase local = DocumentDatabase::open_read_only(db_dir(kNeg));
    const std::map<CardKey, QString> texts = client_->_fetch_cards_server(
        {{kNeg, 3}, {kNeg, 999999}, {QStringLiteral("No/Such"), 1}, {kTransit, 0}});
    // Of the four keys only the first names a stored card. An unknown id, an unknown database and
    // id 0 are absent from the map instead of being mapped to empty text, and at() would throw for
    // them, hence the fatal size check.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts.at({kNeg, 3}), local.get_section_markdown(3));
    EXPECT_FALSE(texts.at({kNeg, 3}).isEmpty());

    // A hit needs only its database path and card id for the fetch. Here a missing card shows as
    // an empty string, unlike the map above, which has no entry for it.
    SearchResult hit;
    hit.server_db_path = kNeg;
    hit.card_id = 3;
    EXPECT_EQ(client_->fetch_section_markdown(hit), local.get_section_markdown(3));
    hit.card_id = 999999;
    EXPECT_TRUE(client_->fetch_section_markdown(hit).isEmpty());
}

// The second path holds spaces, an accented letter, '#' and '&'. Sent unencoded, '#' would start a
// URL fragment and '&' would end the query parameter, so it succeeds only if the client
// percent-encodes the path.
TEST_F(LibraryServerTest, DownloadedDocumentsAreByteIdenticalToTheStoredFiles) {
    for (const QString& path :
         QStringList{kAff + QStringLiteral("/Grid Storage Aff.docx"),
                     kMisc + QStringLiteral("/Orbital Débris #1 & Aff.docx")}) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray bytes = client_->download_document(path);
        EXPECT_FALSE(bytes.isEmpty());
        EXPECT_EQ(bytes, file_bytes(QDir(sample_library().root).filePath(path)));
    }
}

TEST_F(LibraryServerTest, ASearchHitCanBeDownloadedByItsReportedPath) {
    SearchRequest request;
    request.query = QStringLiteral("debris");
    request.db_paths = {kMisc};
    request.emphasized_only = false;
    const ServerSearchOutcome outcome = client_->_perform_search_server(request);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    ASSERT_FALSE(outcome.results.isEmpty());
    const SearchResult& hit = outcome.results.constFirst();
    EXPECT_EQ(hit.file_name, QStringLiteral("Orbital Débris #1 & Aff.docx"));
    // The reported path works in both places unchanged: sent to the server for the download, and
    // joined to the library root to read the stored file.
    EXPECT_EQ(client_->download_document(hit.file_path),
              file_bytes(QDir(sample_library().root).filePath(hit.file_path)));
}

TEST_F(LibraryServerTest, TheCommandLineClientSearchesAndDownloads) {
    const QString out_file = home_.filePath(QStringLiteral("copy.docx"));
    // These arguments start each run below. The server address ends in a slash, so the program has
    // to cope with one when it forms its request paths.
    const QStringList base = {QStringLiteral("remote"), QStringLiteral("--server"),
                              server_->url() + QStringLiteral("/"), QStringLiteral("--user"),
                              kUser};
    // The password from standard input.
    const ProgramRun collections = run_program(
        cli_program(), base + QStringList{QStringLiteral("--json"), QStringLiteral("collections")},
        kPassword.toUtf8() + "\n");
    ASSERT_EQ(collections.exit_code, 0) << collections.err.toStdString();
    const auto listed = nlohmann::json::parse(collections.out.toStdString());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1]["databases"][0]["rel_path"], kAff.toStdString());

    // ... and from the environment.
    const QStringList env = {QStringLiteral("TOLVARIS_PASSWORD=") + kPassword};
    // Standard input is empty here, so the password can come only from the environment. The --json
    // option stands after the subcommand in this run and before it in the previous one, and both
    // positions must work.
    const ProgramRun search =
        run_program(cli_program(),
                    base + QStringList{QStringLiteral("search"), QStringLiteral("--json"),
                                       QStringLiteral("--db"), kAff, QStringLiteral("storage")},
                    {}, env);
    ASSERT_EQ(search.exit_code, 0) << search.err.toStdString();
    const auto hits = nlohmann::json::parse(search.out.toStdString());
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0]["server_db_path"], kAff.toStdString());

    const ProgramRun doc =
        run_program(cli_program(),
                    base + QStringList{QStringLiteral("doc"),
                                       kAff + QStringLiteral("/Grid Storage Aff.docx"), out_file},
                    {}, env);
    ASSERT_EQ(doc.exit_code, 0) << doc.err.toStdString();
    EXPECT_EQ(file_bytes(out_file),
              file_bytes(db_dir(kAff) + QStringLiteral("/Grid Storage Aff.docx")));

    // A refused login must give exit code 1 and exactly this message on the error stream; only
    // surrounding white space, such as the final newline, is trimmed.
    const ProgramRun refused =
        run_program(cli_program(), base + QStringList{QStringLiteral("collections")}, {},
                    {QStringLiteral("TOLVARIS_PASSWORD=wrong")});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err.trimmed(),
              QStringLiteral("tolvaris-cli: Login failed: Invalid username or password"));
}

} // namespace tolvaris::server_testing

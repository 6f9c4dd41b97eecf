// Reading server replies into the window's records: search rows, the
// prefetch picks, the collection list, and the text encodings.

#include "fake_server.h"

#include "client/server_client.h"

#include <gtest/gtest.h>

namespace tolvaris::client_testing {

namespace {

using Json = nlohmann::ordered_json;

// Builds a row that passes the reader's filters: it has a matched term, and without a fingerprint
// argument the member is JSON null, which groups it with no other row. Tests copy the row and
// change single members.
Json row(const std::string& file, const std::string& tag, const Json& fingerprint = nullptr) {
    return Json{{"file_path", "Lib/" + file},
                {"file_name", file},
                {"h4_header_raw", tag},
                {"h4_header_md", "**" + tag + "**"},
                {"fingerprint", fingerprint},
                {"matched_terms", {"tax"}},
                {"match_count", 2}};
}

// Fills the card key and the values that the three prefetch orderings compare; the other fields
// keep their defaults.
SearchResult result(qint64 id, const QString& db, int match_count, int frequency,
                    std::optional<int> year) {
    SearchResult r;
    r.card_id = id;
    r.server_db_path = db;
    r.match_count = match_count;
    r.db_frequency = frequency;
    r.citation_year = year;
    return r;
}

} // namespace

TEST(ServerRows, EveryMemberFillsItsField) {
    // The empty and null members are there for the fallbacks: file_name and h3_header are empty
    // strings, citation_md is null and db_frequency is 0.
    const Json rows = Json::array({Json{
        {"file_path", "NDT/Aff/Tax Aff.docx"},
        {"file_name", ""},
        {"h1_header", "Pocket"},
        {"h2_header", "Hat"},
        {"h3_header", ""},
        {"h4_header_raw", "Tax cuts work"},
        {"h4_header_md", "**Tax** cuts work"},
        {"citation_text", "Smith 19"},
        {"citation_md", nullptr},
        {"citation_year", 2019},
        {"id", 42},
        {"_db_path", "NDT/Aff"},
        {"_collection", "NDT"},
        {"fingerprint", "0123456789abcdef"},
        {"matched_terms", {"tax", "cut"}},
        {"match_count", 5},
        {"db_frequency", 0},
    }});
    const QList<SearchResult> results = server_rows_to_results(rows, true);
    ASSERT_EQ(results.size(), 1);
    const SearchResult& r = results[0];
    EXPECT_EQ(r.file_path, QStringLiteral("NDT/Aff/Tax Aff.docx"));
    EXPECT_EQ(r.file_name, QStringLiteral("Tax Aff.docx")) << "taken from the path when empty";
    EXPECT_EQ(r.directory, QStringLiteral("NDT/Aff"));
    EXPECT_EQ(r.raw_header, QStringLiteral("Tax cuts work"));
    EXPECT_EQ(r.header_text, QStringLiteral("**Tax** cuts work"));
    // These two and header_text come from h4_header_md, with its markup; raw_header comes from
    // h4_header_raw.
    EXPECT_EQ(r.matched_text, r.header_text);
    EXPECT_EQ(r.display_header, r.header_text);
    EXPECT_EQ(r.parent_header, QStringLiteral("Hat")) << "the level-2 heading without a level 3";
    EXPECT_EQ(r.h1_header, QStringLiteral("Pocket"));
    EXPECT_EQ(r.h2_header, QStringLiteral("Hat"));
    EXPECT_EQ(r.citation_text, QStringLiteral("Smith 19"));
    EXPECT_TRUE(r.citation_md.isEmpty());
    EXPECT_EQ(r.citation_year, 2019);
    EXPECT_EQ(r.card_id, 42);
    EXPECT_EQ(r.server_db_path, QStringLiteral("NDT/Aff"));
    EXPECT_EQ(r.collection, QStringLiteral("NDT"));
    EXPECT_EQ(r.fingerprint, QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(r.matched_terms, (QStringList{QStringLiteral("tax"), QStringLiteral("cut")}));
    EXPECT_EQ(r.match_count, 5);
    EXPECT_EQ(r.db_frequency, 1) << "0 counts as 1";
    EXPECT_EQ(r.header_level, 4);
    EXPECT_EQ(r.parent_level, 3);
    EXPECT_TRUE(r.full_section_text.isEmpty());
    EXPECT_EQ(r.duplicate_count, 1);
}

TEST(ServerRows, RowsWithoutTermsAndRepeatedTagsOfADocumentAreDropped) {
    Json no_terms = row("A.docx", "one");
    no_terms["matched_terms"] = Json::array();
    Json missing_terms = row("A.docx", "two");
    missing_terms.erase("matched_terms");
    // Of the seven entries two remain. The first two have no terms, the second "three" repeats a
    // tag within A.docx, and 17 and "x" are no objects. B.docx keeps the same tag because it is
    // another document. Hiding is off below, so these rows are dropped independently of it.
    const Json rows = Json::array({no_terms, missing_terms, row("A.docx", "three"),
                                   row("A.docx", "three"), row("B.docx", "three"), 17, "x"});
    const QList<SearchResult> results = server_rows_to_results(rows, false);
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].file_name, QStringLiteral("A.docx"));
    EXPECT_EQ(results[1].file_name, QStringLiteral("B.docx"));
}

TEST(ServerRows, HidingFoldsSharedFingerprintsIntoTheFirst) {
    // Three rows share f1, with a row without a fingerprint between them, so folding has to reach
    // past a row that stays.
    const Json rows = Json::array({row("A.docx", "t", "f1"), row("B.docx", "t", "f1"),
                                   row("X.docx", "u", nullptr), row("C.docx", "t", "f1")});
    const QList<SearchResult> hidden = server_rows_to_results(rows, true);
    ASSERT_EQ(hidden.size(), 2);
    EXPECT_EQ(hidden[0].file_name, QStringLiteral("A.docx"));
    // The count includes the kept row itself, A.docx plus two copies, while duplicate_files names
    // just the copies in reply order.
    EXPECT_EQ(hidden[0].duplicate_count, 3);
    EXPECT_EQ(hidden[0].duplicate_files,
              (QStringList{QStringLiteral("B.docx"), QStringLiteral("C.docx")}));
    EXPECT_GE(hidden[0].db_frequency, 3);
    EXPECT_EQ(hidden[1].db_frequency, 1);

    const QList<SearchResult> shown = server_rows_to_results(rows, false);
    ASSERT_EQ(shown.size(), 4);
    for (const SearchResult& r : shown) {
        EXPECT_EQ(r.duplicate_count, 1);
        // With hiding off the rows stay apart, and each f1 row carries the number of rows that
        // share its fingerprint. An empty fingerprint is not a shared one, so X.docx stays at 1.
        EXPECT_EQ(r.db_frequency, r.fingerprint.isEmpty() ? 1 : 3) << r.file_name.toStdString();
    }
}

TEST(ServerRows, TheServersFrequencyWinsWhenHigher) {
    Json high = row("A.docx", "t", "f1");
    high["db_frequency"] = 9;
    const QList<SearchResult> results =
        server_rows_to_results(Json::array({high, row("B.docx", "t", "f1")}), false);
    ASSERT_EQ(results.size(), 2);
    // The larger of the server's 9 and the 2 rows counted here is used. B.docx brings no number of
    // its own and gets the counted 2, not its neighbour's 9.
    EXPECT_EQ(results[0].db_frequency, 9);
    EXPECT_EQ(results[1].db_frequency, 2);
}

TEST(PrefetchPicks, TheTopTenOfEachOrderingWithoutRepeatsOrUnfetchableCards) {
    QList<SearchResult> results;
    // Match count rises with the id and frequency falls: id 25 has 25 matches and frequency 1, id
    // 1 has 1 match and frequency 25. The two orderings therefore pick from opposite ends.
    for (int id = 1; id <= 25; ++id)
        results.append(result(id, QStringLiteral("D"), id, 26 - id, std::nullopt));
    results[24].citation_year = 1999; // id 25: also the newest
    // A card needs both an id and a database to be fetched; each of these two rows lacks one.
    // Their high values put them first in the orderings, where they use up places without being
    // picked, so eight remain of ten.
    results.append(result(0, QStringLiteral("D"), 100, 100, 2024));
    results.append(result(99, QString(), 100, 100, 2024));
    const QList<CardKey> picks = prefetch_picks(results);
    QList<qint64> ids;
    for (const CardKey& key : picks)
        ids.append(key.second);
    // Each top ten starts with the two unfetchable cards. Relevance: 25..18;
    // frequency: 1..8; date: 25, then 1..7, all picked already.
    EXPECT_EQ(ids, (QList<qint64>{25, 24, 23, 22, 21, 20, 19, 18, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(prefetch_picks({}).isEmpty());
}

TEST(Collections, OrderBySortOrderThenNameWithoutCase) {
    // The reply is an object keyed by collection name. "Beta" has no members and "aardvark" is not
    // even an object, yet both must still appear in the list.
    const Json reply = Json::parse(R"({
        "zeta": {"sort_order": 2, "databases": [{"name": "A", "rel_path": "zeta/A", "doc_count": 3}]},
        "Beta": {},
        "alpha": {"sort_order": 1},
        "Gamma": {"sort_order": 1, "doc_count": 4, "card_count": 40},
        "aardvark": "not an object"
    })");
    const QList<ServerCollection> collections = parse_collections(reply);
    QStringList names;
    for (const ServerCollection& collection : collections)
        names.append(collection.name);
    // alpha and Gamma share sort order 1 and zeta has 2; the two without an order come last.
    // Comparing by case would put "Gamma" before "alpha" and "Beta" before "aardvark". The indexes
    // below rely on this order.
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("alpha"), QStringLiteral("Gamma"), QStringLiteral("zeta"),
                           QStringLiteral("aardvark"), QStringLiteral("Beta")}));
    EXPECT_EQ(collections[1].card_count, 40);
    ASSERT_EQ(collections[2].databases.size(), 1);
    EXPECT_EQ(collections[2].databases[0].rel_path, QStringLiteral("zeta/A"));
    EXPECT_EQ(collections[2].databases[0].doc_count, 3);
    // The reply gives no card_count for this database, and a missing count reads as 0.
    EXPECT_EQ(collections[2].databases[0].card_count, 0);
    // Index 4 is Beta; 9999 stands in for its missing sort_order and puts it behind the numbered
    // collections.
    EXPECT_EQ(collections[4].sort_order, 9999);
}

struct EncodingCase {
    const char* text;
    const char* encoded;
};

class PercentEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(PercentEncoding, ExemptsOnlyUnreservedAscii) {
    // Encoding works on the UTF-8 bytes, so é takes two escapes and the emoji four. A "%" is
    // encoded as well, so text that is already encoded would be encoded again.
    EXPECT_EQ(percent_encode_all(QString::fromUtf8(GetParam().text)),
              QString::fromUtf8(GetParam().encoded));
}

INSTANTIATE_TEST_SUITE_P(Paths, PercentEncoding,
                         ::testing::Values(EncodingCase{"Aff.docx", "Aff.docx"},
                                           EncodingCase{"a b/c\\d", "a%20b%2Fc%5Cd"},
                                           EncodingCase{"#&?=+%", "%23%26%3F%3D%2B%25"},
                                           EncodingCase{"_.-~", "_.-~"},
                                           EncodingCase{"é😀", "%C3%A9%F0%9F%98%80"},
                                           EncodingCase{"", ""}));

TEST(ServerUrl, IsTrimmedOfSpaceAndTrailingSlashes) {
    // The space at the end must go before the slashes, or it would hide them. The slashes after
    // "https:" are not at the end and stay.
    EXPECT_EQ(normalize_server_url(QStringLiteral(" https://lib.example.org:8765// ")),
              QStringLiteral("https://lib.example.org:8765"));
    EXPECT_EQ(normalize_server_url(QStringLiteral("http://h/a/")), QStringLiteral("http://h/a"));
    EXPECT_EQ(normalize_server_url(QStringLiteral(" / ")), QString());
}

TEST(JsonRequestBody, EscapesEveryNonAsciiCharacter) {
    // The emoji, U+1F600, lies beyond four hex digits and becomes the pair d83d, de00. Members
    // keep their order and no spaces are added.
    EXPECT_EQ(json_request_body(Json{{"q", "naïve 日本 😀"}, {"n", 1}}),
              QByteArray(R"({"q":"na\u00efve \u65e5\u672c \ud83d\ude00","n":1})"));
}

} // namespace tolvaris::client_testing

// Upgrades of stores written by older versions: the year re-parse at opening,
// the citation read back from section markdown, and the one-time backfills.

#include "store_fixture.h"

#include "model/year_parse.h"

#include <gmock/gmock.h>

namespace tolvaris::testing {
namespace {

using ::testing::ElementsAre;

// One row of the citation table. The name becomes the last part of the test's name, where
// GoogleTest takes only letters, digits and underscores and wants no duplicates.
struct SectionCase {
    const char* name;
    const char* section;
    const char* citation;
};

// The citation is the first block after the heading that holds bold text, or else the first block.
// In BoldBlockWinsOverFirst "intro line" is passed over, and the two lines of the next block are
// joined by a space into "**Lee 20** (Tom Lee)". The result is empty when the text has no heading,
// or when another heading comes before a block was found. Markdown headings end at six hashes, so
// a line with seven is plain text.
const SectionCase kSectionCases[] = {
    {"IdentifierAndPadding", "#### Tag {#tag}\n\n  **Smith 19** (professor)  \n\nBody text",
     "**Smith 19** (professor)"},
    {"BoldBlockWinsOverFirst", "#### Tag\nintro line\n\n**Lee 20**\n(Tom Lee)\n\nbody",
     "**Lee 20** (Tom Lee)"},
    {"NoBoldTakesFirstBlock", "#### Tag\n\nfirst block\nsame block\n\nsecond",
     "first block same block"},
    {"OnlyHeading", "#### Tag {#x}", ""},
    {"SecondHeadingEndsReading", "#### Tag\n\n#### Next\n\n**Late 19**", ""},
    {"NoHeadingAtAll", "**Smith 19** text", ""},
    {"SevenHashesAreText", "#### Tag\n\n####### not a heading\n\n**A 19**", "**A 19**"},
    {"Empty", "", ""},
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside the
// struct. Without it a failure would show the row as raw bytes.
void PrintTo(const SectionCase& item, std::ostream* out) {
    *out << item.name;
}

class CitationFromSectionTest : public ::testing::TestWithParam<SectionCase> {};

// QString compares null and empty as equal, so the rows that expect "" accept either.
TEST_P(CitationFromSectionTest, ReadsTheCitationBlock) {
    EXPECT_EQ(citation_md_from_section(QString::fromUtf8(GetParam().section)),
              QString::fromUtf8(GetParam().citation));
}

INSTANTIATE_TEST_SUITE_P(Sections, CitationFromSectionTest, ::testing::ValuesIn(kSectionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The tests write a store with the current code, age it through raw SQL and then open it again,
// since opening is what runs the year upgrade.
class UpgradeTest : public StoreTest {
protected:
    // One stored card per citation, its year left null.
    void store_citations(const std::vector<QString>& citations) {
        // Closed when the helper returns, so a test's later SQL meets no open store and its next
        // DocumentDatabase goes through opening again.
        DocumentDatabase db(dir());
        QList<ExtractedCard> cards;
        for (const QString& citation : citations)
            cards.append(make_card(QStringLiteral("T"), QStringLiteral("body"), citation));
        // With an empty list this still stores the document, just without cards.
        db.update_file(write_doc(QStringLiteral("a.docx")), cards);
    }
};

TEST_F(UpgradeTest, YearsAreRecomputedOnceWhenTheRulesChange) {
    store_citations({QStringLiteral("**Smith 19** (Jane Smith, professor)"),
                     QStringLiteral("no year here"), QString()});
    // 1990 is a year none of the citations would give, so a recomputed card can be told from one
    // left alone. Version 5 makes the store look outdated.
    raw().exec("UPDATE cards SET citation_year = 1990;"
               "UPDATE metadata SET value = '5' WHERE key = 'year_logic_version'");
    { DocumentDatabase db(dir()); }
    // Unparsable gives null; a card without citation keeps its year.
    EXPECT_THAT(strings("SELECT citation_year FROM cards ORDER BY id"),
                ElementsAre("2019", "<null>", "1990"));
    EXPECT_EQ(scalar("SELECT value FROM metadata WHERE key = 'year_logic_version'"),
              std::to_string(YEAR_LOGIC_VERSION));

    // The version is now current, so this planted year must survive the next opening. If it turned
    // back into 2019, the citations would be parsed again at each start.
    raw().exec("UPDATE cards SET citation_year = 1980 WHERE id = 1");
    { DocumentDatabase db(dir()); }
    EXPECT_EQ(scalar("SELECT citation_year FROM cards WHERE id = 1"), "1980");

    // A store without the key counts as version 0.
    raw().exec("DELETE FROM metadata WHERE key = 'year_logic_version'");
    { DocumentDatabase db(dir()); }
    EXPECT_EQ(scalar("SELECT citation_year FROM cards WHERE id = 1"), "2019");
    expect_fts_intact();
}

TEST_F(UpgradeTest, ReparseOfManyCitationsSetsEveryYear) {
    // Starts without cards, so the count below covers just the rows inserted by SQL.
    store_citations({});
    // Enough cards that the parsing is spread over several threads.
    raw().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25000)"
               " INSERT INTO cards (file_path, citation_md) SELECT 'a.docx',"
               " '**Smith 19** (Jane Smith, professor)' FROM n;"
               "UPDATE metadata SET value = '5' WHERE key = 'year_logic_version'");
    { DocumentDatabase db(dir()); }
    // An exact count: a single card skipped where the work is split between threads would lower
    // it.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM cards WHERE citation_year = 2019"), "25000");
    EXPECT_EQ(scalar("SELECT value FROM metadata WHERE key = 'year_logic_version'"),
              std::to_string(YEAR_LOGIC_VERSION));
    expect_fts_intact();
}

// The trigger aborts any write to citation_year, which makes the re-parse fail while the store
// itself stays readable.
TEST_F(UpgradeTest, FailedReparseStillOpensAndIsRetriedNextTime) {
    store_citations({QStringLiteral("**Smith 19** (Jane Smith, professor)")});
    raw().exec("UPDATE cards SET citation_year = NULL;"
               "UPDATE metadata SET value = '5' WHERE key = 'year_logic_version';"
               "CREATE TRIGGER refuse BEFORE UPDATE OF citation_year ON cards"
               " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_NO_THROW(DocumentDatabase{dir()});
    // The old version number has to stay, because it is what makes the next opening try again. Had
    // it been raised despite the failure, the card would keep its null year for good.
    EXPECT_EQ(scalar("SELECT value FROM metadata WHERE key = 'year_logic_version'"), "5");
    EXPECT_EQ(scalar("SELECT citation_year FROM cards"), "<null>");

    raw().exec("DROP TRIGGER refuse");
    { DocumentDatabase db(dir()); }
    EXPECT_EQ(scalar("SELECT citation_year FROM cards"), "2019");
}

// One way of damaging a complete card, with the answer needs_backfill() must then give.
struct BackfillNeed {
    const char* name;
    const char* card_update; // applied to the one stored card
    bool needed;
};

// A gap counts only if the card can still fill it. Analytic cards and cards without a section are
// left out even when their fingerprint is empty. A null is_analytic must count as not analytic,
// which a plain SQL comparison would miss, as comparing with NULL is never true.
const BackfillNeed kBackfillNeeds[] = {
    {"Complete", "", false},
    {"NoFingerprint", "UPDATE cards SET fingerprint = ''", true},
    {"NullCitation", "UPDATE cards SET citation_md = NULL", true},
    {"NullAnalyticFlag", "UPDATE cards SET citation_md = '', is_analytic = NULL", true},
    {"AnalyticOnly", "UPDATE cards SET fingerprint = '', is_analytic = 1", false},
    {"EmptySection", "UPDATE cards SET fingerprint = '', section_markdown = ''", false},
    {"NullSection", "UPDATE cards SET citation_md = '', section_markdown = NULL", false},
    // Cards stored as complete as they can be: no citation to take from the
    // section, no body to take a fingerprint from.
    {"NoCitationInSection", "UPDATE cards SET citation_md = '', section_markdown = '#### T'",
     false},
    {"NoBody", "UPDATE cards SET fingerprint = '', body_text = ''", false},
};

void PrintTo(const BackfillNeed& item, std::ostream* out) {
    *out << item.name;
}

// The fixture already derives from GoogleTest's Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class NeedsBackfillTest : public UpgradeTest, public ::testing::WithParamInterface<BackfillNeed> {};

TEST_P(NeedsBackfillTest, OnlyCompletableCardsCount) {
    store_citations({QStringLiteral("**Smith 19**")});
    // The Complete row has no SQL to run and checks the card just as it was stored.
    if (*GetParam().card_update)
        raw().exec(GetParam().card_update);
    EXPECT_EQ(DocumentDatabase(dir()).needs_backfill(), GetParam().needed);
}

INSTANTIATE_TEST_SUITE_P(Cards, NeedsBackfillTest, ::testing::ValuesIn(kBackfillNeeds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpgradeTest, BackfillsCompleteAnOldCardAndCountOnlyChanges) {
    {
        DocumentDatabase db(dir());
        ExtractedCard old_card =
            make_card(QStringLiteral("Tag"), QStringLiteral("walrus tusks grow"),
                      QStringLiteral("**Smith 19** (Jane Smith, professor)"));
        ExtractedCard empty_body = make_card(QStringLiteral("Tag2"), QString());
        // Leaves the heading alone in the section, so this card offers neither a citation nor a
        // body to work from.
        empty_body.section_md = QStringLiteral("#### Tag2");
        db.update_file(write_doc(QStringLiteral("a.docx")), {old_card, empty_body});
    }
    raw().exec("UPDATE cards SET fingerprint = '', word_count = 0, citation_md = '',"
               " citation_year = NULL");
    DocumentDatabase db(dir());
    ASSERT_TRUE(db.needs_backfill());

    // Both changes belong to card 1, one fingerprint and one citation. C++ does not fix which
    // operand of + runs first, so neither call may rely on the other having run.
    EXPECT_EQ(db.backfill_fingerprints() + db.backfill_citations(), 2);
    db.rebuild_fts_index();
    EXPECT_EQ(scalar("SELECT (fingerprint = '" +
                     content_fingerprint(QStringLiteral("walrus tusks grow")).toStdString() +
                     "') || '|' || word_count || '|' || citation_md || '|' || citation_year"
                     " FROM cards WHERE id = 1"),
              "1|3|**Smith 19** (Jane Smith, professor)|2019");
    // In SQL, joining with NULL gives NULL, so "|" also shows that both columns hold empty
    // strings.
    EXPECT_EQ(scalar("SELECT fingerprint || '|' || citation_md FROM cards WHERE id = 2"), "|");
    EXPECT_THAT(fts_ids("walrus"), ElementsAre("1"));
    expect_fts_intact();

    // The empty card cannot be completed: it asks for no further upgrade, and
    // one run anyway changes and counts nothing.
    EXPECT_FALSE(db.needs_backfill());
    EXPECT_EQ(db.backfill_fingerprints(), 0);
    EXPECT_EQ(db.backfill_citations(), 0);
}

// Read-aloud counts: stored with every card, filled in for cards from before
// the count existed without rebuilding the full-text index, and resumed
// where an earlier fill stopped.
TEST_F(UpgradeTest, ReadWordsAreStoredAndFilledInForOlderCards) {
    ExtractedCard highlighted =
        make_card(QStringLiteral("Tag"), QStringLiteral("the plan solves all warming now"),
                  QStringLiteral("**Smith 19**"));
    // Only the words in marked spans are read aloud: "plan solves" and "warming" make 3 of the
    // body's six words.
    highlighted.section_md = QStringLiteral("#### Tag\n\n**Smith 19**\n\nthe [plan solves]{.mark} "
                                            "all [warming]{.mark} now");
    // Nothing is marked here, so all five words of the body count.
    const ExtractedCard plain =
        make_card(QStringLiteral("Tag2"), QStringLiteral("five words in this body"));
    {
        DocumentDatabase db(dir());
        db.update_file(write_doc(QStringLiteral("a.docx")), {highlighted, plain, plain});
        EXPECT_FALSE(db.needs_read_words());
    }
    EXPECT_EQ(scalar("SELECT group_concat(read_words, ',') FROM cards"), "3,5,5");

    // A store from before the count: the column is gone. One card not yet
    // in the full-text index shows whether opening rebuilt it.
    raw().exec("DROP INDEX idx_cards_uncounted; ALTER TABLE cards DROP COLUMN read_words;"
               " DROP TRIGGER cards_ai;"
               "INSERT INTO cards (file_path, h4_header_raw, body_text)"
               " SELECT file_path, 'Late', 'zebra' FROM cards LIMIT 1");
    DocumentDatabase db(dir());
    // Had opening rebuilt the index, the card inserted without its trigger would now be found.
    EXPECT_TRUE(fts_ids("zebra").empty());
    // Opening brings the column back with null in all four rows; null means not yet counted, as
    // opposed to a count of zero.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM cards WHERE read_words IS NULL"), "4");
    ASSERT_TRUE(db.needs_read_words());

    // An earlier fill stopped after the first card.
    raw().exec("UPDATE cards SET read_words = 3 WHERE id = 1");
    // Returns 3, not 4, because card 1 already has its count and is passed over. The late card has
    // one body word, hence the final 1 below.
    EXPECT_EQ(db.backfill_read_words(), 3);
    EXPECT_EQ(scalar("SELECT group_concat(read_words, ',') FROM cards"), "3,5,5,1");
    EXPECT_FALSE(db.needs_read_words());
    EXPECT_EQ(db.backfill_read_words(), 0);
}

} // namespace
} // namespace tolvaris::testing

/*
 * Pastes small cards into an in-memory Word and checks the resulting text, the formatting of its
 * characters, the cursor and the reported outcome. A test sets up documents, styles and failing
 * calls first, then runs the paste and reads the document through the reference add_document gave
 * it. The target choice is passed by reference, so a test can see both where the paste went and
 * whether the choice survived. Formatting is compared as a whole CharFormat, so an unexpected
 * extra attribute fails as surely as a missing one.
 */
#include "output/word_paste.h"

#include "in_memory_word.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace tolvaris {
namespace {

using testing::CharFormat;
using testing::InMemoryWord;
using testing::MemoryDocument;
using testing::utf8;
using Status = WordPasteOutcome::Status;

// The section repeats the tag and citation ahead of the body, yet the pasted text must hold them
// once. The {#tag} mark and the asterisks are there to be dropped: the tag comes out as "Tag
// line".
SearchResult card_with_body(const QString& body) {
    SearchResult card;
    card.display_header = QStringLiteral("**Tag** line {#tag}");
    card.citation_text = QStringLiteral("Smith 19 (Jane)");
    card.citation_md = QStringLiteral("**Smith 19** (Jane)");
    card.full_section_text = QStringLiteral("#### **Tag** line {#tag}\n\n**Smith 19** (Jane)\n\n") +
                             body + QLatin1Char('\n');
    return card;
}

// The formatting of every character of the first `probe` after position `from`;
// fails the test when the characters differ among themselves.
CharFormat format_of(const MemoryDocument& doc, const std::u16string& probe, std::size_t from = 0) {
    const std::size_t at = doc.text.find(probe, from);
    // A function with a return value cannot use the ASSERT macros, so a missing probe is recorded
    // as a failure and an unformatted CharFormat goes back to the caller.
    if (at == std::u16string::npos) {
        ADD_FAILURE() << "'" << utf8(probe) << "' not in '" << utf8(doc.text) << "'";
        return {};
    }
    // The first character sets the format the rest must equal, so a probe has to lie within one
    // span. A probe that includes the line break also checks the paragraph end.
    const CharFormat first = doc.formats.at(at);
    for (std::size_t pos = at; pos < at + probe.size(); ++pos)
        EXPECT_EQ(doc.formats.at(pos), first) << "character " << pos - at << " of " << utf8(probe);
    return first;
}

// Direct attributes stay unset here, so equality also demands that a styled span got no bold,
// italic, underline or size of its own.
CharFormat styled(const char16_t* style) {
    return CharFormat{style, {}, {}, {}, {}, 0};
}

// An empty optional means the attribute was not set, which differs from false: " (Jane)" after a
// bold author must be set to not bold, while plain small text leaves bold alone.
CharFormat font(std::optional<bool> bold, std::optional<bool> italic, std::optional<bool> underline,
                float size) {
    return CharFormat{u"", bold, italic, underline, size, 0};
}

CharFormat highlighted(CharFormat format) {
    format.highlight = kWordTurquoise;
    return format;
}

// ---- How each span of a body paragraph is formatted -------------------------

enum class Styles { verbatim, none, spaced_underline_only, refuse_emphasis };

struct SpanCase {
    const char* name;
    Styles styles;
    const char* body;      // one body paragraph, markdown
    const char16_t* probe; // text of one span of it
    CharFormat expected;
};

void PrintTo(const SpanCase& c, std::ostream* os) {
    *os << c.name;
}

class WordSpanFormatTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(WordSpanFormatTest, FormatsTheSpanRange) {
    const SpanCase& c = GetParam();
    InMemoryWord word;
    std::set<std::u16string> styles = InMemoryWord::verbatim_styles();
    if (c.styles == Styles::none) {
        styles.clear();
    } else if (c.styles == Styles::spaced_underline_only) {
        // Swaps the comma spelling for the spaced one and keeps the other styles, so the
        // underlined span has to find the style under its second name.
        styles.erase(u"Style, Underline");
        styles.insert(u"Style Underline");
    }
    MemoryDocument& doc = word.add_document(u"1AC.docx", styles);
    // Here the style is present but the document refuses to apply it; the result must be the same
    // direct font as when the style is missing.
    if (c.styles == Styles::refuse_emphasis)
        doc.refused_styles.insert(u"Emphasis");
    std::optional<QString> target;

    const WordPasteOutcome outcome =
        paste_card_to_word(word, card_with_body(QString::fromUtf8(c.body)), target);

    ASSERT_EQ(outcome.status, Status::pasted) << outcome.error.toStdString();
    // The seven characters of "(Jane)\n" are skipped so that the probe is looked for in the body
    // and not in the tag or citation before it.
    const std::size_t body_start = doc.text.find(u"(Jane)\n") + 7;
    EXPECT_EQ(format_of(doc, c.probe, body_start), c.expected);
}

// Without a usable style, marked text falls back to direct formatting at 11 points, while plain
// text beside it is set to 8 points with or without styles. Bold falls back to bold and underline,
// italic to italic and underline. The case name becomes the end of the test name, so it must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Spans, WordSpanFormatTest,
    ::testing::Values(
        SpanCase{"bold_emphasis", Styles::verbatim, "a **zz** b", u"zz", styled(u"Emphasis")},
        SpanCase{"bold_without_emphasis", Styles::none, "a **zz** b", u"zz",
                 font(true, {}, true, 11)},
        SpanCase{"bold_emphasis_refused", Styles::refuse_emphasis, "a **zz** b", u"zz",
                 font(true, {}, true, 11)},
        SpanCase{"underline_style", Styles::verbatim, "a [zz]{.underline} b", u"zz",
                 styled(u"Style, Underline")},
        SpanCase{"underline_spaced_name", Styles::spaced_underline_only, "a [zz]{.underline} b",
                 u"zz", styled(u"Style Underline")},
        SpanCase{"underline_without_style", Styles::none, "a [zz]{.underline} b", u"zz",
                 font({}, {}, true, 11)},
        SpanCase{"italic_emphasis", Styles::verbatim, "a *zz* b", u"zz", styled(u"Emphasis")},
        SpanCase{"italic_without_emphasis", Styles::none, "a *zz* b", u"zz",
                 font({}, true, true, 11)},
        // Underlined italic takes the underline style and loses its italics.
        SpanCase{"underlined_italic", Styles::verbatim, "a [*zz*]{.underline} b", u"zz",
                 styled(u"Style, Underline")},
        SpanCase{"bold_italic", Styles::verbatim, "a *[**zz**]* b", u"zz", styled(u"Emphasis")},
        SpanCase{"plain_small", Styles::verbatim, "zz **b**", u"zz ", font({}, {}, {}, 8)},
        SpanCase{"plain_small_without_styles", Styles::none, "zz **b**", u"zz ",
                 font({}, {}, {}, 8)},
        // Highlighted plain text is underlined as well as turquoise.
        SpanCase{"highlight_underlined", Styles::verbatim, "a [zz]{.mark} b", u"zz",
                 highlighted(styled(u"Style, Underline"))},
        SpanCase{"highlight_without_styles", Styles::none, "a [zz]{.mark} b", u"zz",
                 highlighted(font({}, {}, true, 11))},
        SpanCase{"highlighted_bold", Styles::verbatim, "a [**zz**]{.mark} b", u"zz",
                 highlighted(styled(u"Emphasis"))},
        // Offsets count UTF-16 units: text before a span may hold surrogate pairs.
        SpanCase{"after_astral_characters", Styles::verbatim,
                 "caf\xC3\xA9 \xF0\x9F\x98\x80 [zz]{.underline} b", u"zz",
                 styled(u"Style, Underline")},
        SpanCase{"unescaped_brackets", Styles::verbatim, "\\[zz\\] **b**", u"zz",
                 font({}, {}, {}, 8)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The whole paste -----------------------------------------------------------

TEST(WordPaste, InsertsTagCitationAndBodyAndPutsTheCursorAfterTheCard) {
    InMemoryWord word;
    MemoryDocument& doc = word.add_document(u"1AC.docx");
    std::optional<QString> target;

    // The carriage return at the end of the second paragraph must not reach the document:
    // "second\r" arrives as "second\n".
    const WordPasteOutcome outcome = paste_card_to_word(
        word, card_with_body(QStringLiteral("first [para]{.underline}\n\nsecond\r")), target);

    ASSERT_EQ(outcome.status, Status::pasted) << outcome.error.toStdString();
    EXPECT_EQ(outcome.document_name, QStringLiteral("1AC.docx"));
    EXPECT_EQ(utf8(doc.text), "Tag line\nSmith 19 (Jane)\nfirst para\nsecond\n");
    EXPECT_EQ(format_of(doc, u"Tag line\n"), styled(u"Heading 4"));
    EXPECT_EQ(format_of(doc, u"Smith 19"), font(true, {}, {}, 13));
    EXPECT_EQ(format_of(doc, u" (Jane)"), font(false, {}, {}, 13));
    // Equal start and end mean a bare cursor, not a selection; both sit at the end because the
    // card is the whole text.
    EXPECT_EQ(doc.selection_start, static_cast<long>(doc.text.size()));
    EXPECT_EQ(doc.selection_end, static_cast<long>(doc.text.size()));
    EXPECT_EQ(word.live_objects, 0) << "nothing of Word is kept after a paste";
}

TEST(WordPaste, TagWithoutHeadingStyleIsBoldThirteenPoints) {
    InMemoryWord word;
    MemoryDocument& doc = word.add_document(u"plain.docx", {u"Normal"});
    std::optional<QString> target;

    ASSERT_EQ(paste_card_to_word(word, card_with_body(QStringLiteral("x")), target).status,
              Status::pasted);
    EXPECT_EQ(format_of(doc, u"Tag line\n"), font(true, {}, {}, 13));
}

struct CitationCase {
    const char* name;
    const char* citation_md;
    const char* citation_text;
    const char* section_after_tag;
    const char* expected_text;
    // The whole citation line is bold; otherwise only "Smith 19" is.
    bool wholly_bold;
};

void PrintTo(const CitationCase& c, std::ostream* os) {
    *os << c.name;
}

class WordCitationTest : public ::testing::TestWithParam<CitationCase> {};

TEST_P(WordCitationTest, InsertsTheCitationLine) {
    const CitationCase& c = GetParam();
    SearchResult card;
    card.display_header = QStringLiteral("Tag");
    card.citation_md = QString::fromUtf8(c.citation_md);
    card.citation_text = QString::fromUtf8(c.citation_text);
    card.full_section_text =
        QStringLiteral("#### Tag\n\n") + QString::fromUtf8(c.section_after_tag);
    InMemoryWord word;
    MemoryDocument& doc = word.add_document(u"1AC.docx");
    std::optional<QString> target;

    ASSERT_EQ(paste_card_to_word(word, card, target).status, Status::pasted);
    EXPECT_EQ(utf8(doc.text), std::string("Tag\n") + c.expected_text);
    // "Tag\n" takes positions 0 to 3, so the citation starts at 4. When the card has no citation
    // and no body, the text ends there, find gives npos, and min turns that into 4, so the loop
    // runs zero times.
    const std::size_t line_end = std::min(doc.text.find(u'\n', 4), doc.text.size());
    for (std::size_t pos = 4; pos < line_end; ++pos) {
        // "Smith 19" covers positions 4 to 11. Beyond it a character must be explicitly not bold
        // unless the case expects a wholly bold line.
        const bool in_author = pos < 4 + 8; // "Smith 19"
        EXPECT_EQ(doc.formats.at(pos), font(c.wholly_bold || in_author, {}, {}, 13))
            << "character " << pos - 4;
    }
}

// In carriage_return the return becomes a space and meets the space after it, which is why two
// spaces stand before "(Jane)". In text_only the asterisks of citation_text are stripped, but they
// do not limit the bold to the author.
INSTANTIATE_TEST_SUITE_P(
    Citations, WordCitationTest,
    ::testing::Values(
        CitationCase{"bold_author", "**Smith 19** (Jane)", "Smith 19 (Jane)",
                     "**Smith 19** (Jane)\n\nBody\n", "Smith 19 (Jane)\nBody\n", false},
        CitationCase{"no_bold_piece", "Smith 19 (Jane)", "Smith 19 (Jane)",
                     "Smith 19 (Jane)\n\nBody\n", "Smith 19 (Jane)\nBody\n", true},
        // Without pieces the citation text itself goes in, whole and bold.
        CitationCase{"text_only", "", "**Smith 19** (Jane)", "", "Smith 19 (Jane)\n", true},
        CitationCase{"carriage_return", "**Smith 19**\r (Jane)", "Smith 19 (Jane)",
                     "**Smith 19** (Jane)\n\nBody\n", "Smith 19  (Jane)\nBody\n", false},
        CitationCase{"none", "", "", "", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WordPaste, ParagraphsWithoutTextInsertNothing) {
    InMemoryWord word;
    MemoryDocument& doc = word.add_document(u"1AC.docx");
    std::optional<QString> target;

    // Between "one" and "two" stand an empty underlined span, a highlighted blank and leftover
    // markers. None of them yields visible text, so they must not leave blank lines in the
    // document either.
    ASSERT_EQ(paste_card_to_word(word,
                                 card_with_body(QStringLiteral(
                                     "one\n\n[]{.underline}\n\n[ ]{.mark}\n\n**** []\n\ntwo")),
                                 target)
                  .status,
              Status::pasted);
    EXPECT_EQ(utf8(doc.text), "Tag line\nSmith 19 (Jane)\none\ntwo\n");
}

TEST(WordPaste, KeepsTextSelectedInWordAndInsertsAfterIt) {
    InMemoryWord word;
    MemoryDocument& doc = word.add_document(u"1AC.docx");
    doc.set_text(u"Before selected after", 7, 15);
    std::optional<QString> target;

    ASSERT_EQ(paste_card_to_word(word, card_with_body(QStringLiteral("body")), target).status,
              Status::pasted);
    const std::string card = "Tag line\nSmith 19 (Jane)\nbody\n";
    EXPECT_EQ(utf8(doc.text), "Before selected" + card + " after");
    // The selection ended at 15 and the card has 30 characters, so the cursor lands at 45, ahead
    // of " after". Counting bytes of the UTF-8 string works here because the text is plain ASCII.
    const auto cursor = static_cast<long>(15 + card.size());
    EXPECT_EQ(doc.selection_start, cursor);
    EXPECT_EQ(doc.selection_end, cursor);
    // Text that was there before must keep its unset formatting, although the card was inserted
    // directly behind it.
    EXPECT_EQ(format_of(doc, u"Before selected"), CharFormat{});
}

// ---- Choosing the document ---------------------------------------------------

TEST(WordPaste, GoesToTheChosenDocumentAndActivatesIt) {
    InMemoryWord word;
    // The chosen document is added first and the other one in front of it, so the name has to
    // decide. Both references are read after the second add, which requires add_document to keep
    // earlier ones valid.
    MemoryDocument& chosen = word.add_document(u"2NC.docx");
    MemoryDocument& frontmost = word.add_document(u"1AC.docx");
    std::optional<QString> target = QStringLiteral("2NC.docx");

    const WordPasteOutcome outcome =
        paste_card_to_word(word, card_with_body(QStringLiteral("body")), target);

    ASSERT_EQ(outcome.status, Status::pasted);
    EXPECT_EQ(outcome.document_name, QStringLiteral("2NC.docx"));
    EXPECT_FALSE(outcome.target_cleared);
    EXPECT_EQ(target, QStringLiteral("2NC.docx"));
    EXPECT_EQ(utf8(chosen.text), "Tag line\nSmith 19 (Jane)\nbody\n");
    EXPECT_TRUE(frontmost.text.empty());
}

struct TargetCase {
    const char* name;
    const char* chosen;
    std::vector<std::string> failing_calls;
};

void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.name;
}

class WordTargetFallbackTest : public ::testing::TestWithParam<TargetCase> {};

// A chosen document that cannot be found gives way to the active one, and the
// choice is dropped.
TEST_P(WordTargetFallbackTest, PastesIntoTheActiveDocumentAndClearsTheChoice) {
    const TargetCase& c = GetParam();
    InMemoryWord word;
    word.add_document(u"Closed.docx");
    MemoryDocument& active = word.add_document(u"1AC.docx");
    word.close_document(u"Closed.docx");
    word.failing_calls = c.failing_calls;
    std::optional<QString> target = QString::fromUtf8(c.chosen);

    const WordPasteOutcome outcome =
        paste_card_to_word(word, card_with_body(QStringLiteral("body")), target);

    ASSERT_EQ(outcome.status, Status::pasted) << outcome.error.toStdString();
    EXPECT_EQ(outcome.document_name, QStringLiteral("1AC.docx"));
    EXPECT_TRUE(outcome.target_cleared);
    EXPECT_FALSE(target.has_value());
    EXPECT_EQ(utf8(active.text), "Tag line\nSmith 19 (Jane)\nbody\n");
}

// The case document_list_unreadable names the document that really is open. The lookup fails on
// reading the list, and the choice is dropped although the paste ends up in that very document.
INSTANTIATE_TEST_SUITE_P(
    Targets, WordTargetFallbackTest,
    ::testing::Values(TargetCase{"closed_since_chosen", "Closed.docx", {}},
                      // Names compare exactly.
                      TargetCase{"other_case", "1ac.docx", {}},
                      TargetCase{"document_list_unreadable", "1AC.docx", {"Documents.Item"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WordPaste, IgnoresAFailedActivate) {
    InMemoryWord word;
    MemoryDocument& doc = word.add_document(u"1AC.docx");
    // Inserting the text does not depend on bringing the document to the front: when that is
    // refused, the card still goes in and the outcome stays pasted.
    word.failing_calls = {"Document.Activate"};
    std::optional<QString> target;

    EXPECT_EQ(paste_card_to_word(word, card_with_body(QStringLiteral("body")), target).status,
              Status::pasted);
    EXPECT_FALSE(doc.text.empty());
}

// ---- Failures -----------------------------------------------------------------

TEST(WordPaste, ReportsWhyNothingWasPasted) {
    const SearchResult card = card_with_body(QStringLiteral("body"));
    std::optional<QString> target;

    InMemoryWord unavailable;
    unavailable.available = false;
    EXPECT_EQ(paste_card_to_word(unavailable, card, target).status, Status::unavailable);
    EXPECT_TRUE(unavailable.calls.empty());

    InMemoryWord absent;
    absent.running = false;
    EXPECT_EQ(paste_card_to_word(absent, card, target).status, Status::word_not_found);

    InMemoryWord empty;
    EXPECT_EQ(paste_card_to_word(empty, card, target).status, Status::no_document);
}

TEST(WordPaste, AFailedCallStopsThePasteAndKeepsWhatWasInserted) {
    InMemoryWord word;
    MemoryDocument& doc = word.add_document(u"1AC.docx");
    // An entry need not be the whole call: this one leaves out the line break and closing
    // parenthesis that the error below shows, and so hits the insertion of the body while the tag
    // and citation go through.
    word.failing_calls = {"Range.InsertAfter(body"};
    std::optional<QString> target;

    const WordPasteOutcome outcome =
        paste_card_to_word(word, card_with_body(QStringLiteral("body")), target);

    EXPECT_EQ(outcome.status, Status::failed);
    EXPECT_EQ(outcome.error.toStdString(),
              "Call was rejected by callee: Range.InsertAfter(body\n)");
    // What went in before the failure is not taken back, but the objects held for the paste must
    // still be released.
    EXPECT_EQ(utf8(doc.text), "Tag line\nSmith 19 (Jane)\n");
    EXPECT_EQ(word.live_objects, 0);
}

// ---- Listing the documents for the target choice ----------------------------------

TEST(WordDocumentList, ListsOpenDocumentsInWordsOrder) {
    InMemoryWord word;
    word.add_document(u"1AC.docx");
    word.add_document(u"Blocks \u00e9.docx");
    const WordDocumentList list = list_word_documents(word);
    EXPECT_EQ(list.status, WordDocumentList::Status::listed);
    EXPECT_EQ(list.names,
              (QStringList{QStringLiteral("1AC.docx"), QStringLiteral("Blocks é.docx")}));

    // For a list, no open document is an ordinary empty result, where a paste would report
    // no_document.
    InMemoryWord none;
    EXPECT_EQ(list_word_documents(none).status, WordDocumentList::Status::listed);
    EXPECT_TRUE(list_word_documents(none).names.isEmpty());
}

TEST(WordDocumentList, ReportsFailures) {
    InMemoryWord unavailable;
    unavailable.available = false;
    EXPECT_EQ(list_word_documents(unavailable).status, WordDocumentList::Status::unavailable);

    InMemoryWord absent;
    absent.running = false;
    EXPECT_EQ(list_word_documents(absent).status, WordDocumentList::Status::word_not_found);

    InMemoryWord broken;
    broken.add_document(u"1AC.docx");
    broken.failing_calls = {"Document.Name"};
    const WordDocumentList list = list_word_documents(broken);
    EXPECT_EQ(list.status, WordDocumentList::Status::failed);
    EXPECT_TRUE(list.names.isEmpty());
    EXPECT_EQ(list.error.toStdString(), "Call was rejected by callee: Document.Name");
}

} // namespace
} // namespace tolvaris

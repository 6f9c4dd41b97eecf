/*
 * Pins the exact output of the helpers that turn converter markdown into plain text, paragraph
 * lists and citation pieces. Most suites are tables: a row's UTF-8 literals are decoded, the
 * helper runs, and the result is compared in full, white space included. The later suites build on
 * earlier steps, since skipping a citation needs text already passed through clean_citation, and
 * extract_citation_spans can fall back from the citation markdown to the whole section.
 */
#include "model/markdown_text.h"
#include "qt_print.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tolvaris {

// Stands outside the unnamed namespace because argument-dependent lookup searches the type's own
// namespace. The backticks make spaces at the edges of a piece visible.
void PrintTo(const CitationPiece& piece, std::ostream* out) {
    *out << '`' << piece.text.toStdString() << (piece.bold ? "` bold" : "`");
}

namespace {

// An empty literal gives an empty string, and QString's == holds that equal to a null one, so no
// table here tells the two apart.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

struct TextCase {
    const char* input;
    const char* expected;
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.input;
}

// --- strip_markdown_formatting --------------------------------------------

class StripFormattingTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(StripFormattingTest, GivesPlainText) {
    EXPECT_EQ(strip_markdown_formatting(u8(GetParam().input)), u8(GetParam().expected));
}

// Nested spans lose every layer: [[hl]{.underline}]{.mark} comes out as hl. The C++ literals
// double each backslash, so the helper really sees a \\z and returns a \z.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, StripFormattingTest,
    ::testing::Values(TextCase{"**Smith 19** (Jane Smith, Title)", "Smith 19 (Jane Smith, Title)"},
                      TextCase{"[with underline]{.underline} and [[hl]{.underline}]{.mark}",
                               "with underline and hl"},
                      TextCase{"Tag {#tag-id}", "Tag"}, TextCase{"*x* \\*y", "x y"},
                      TextCase{"[a [b] c]", "a b c"}, TextCase{"a \\\\z", "a \\z"},
                      TextCase{"  [x]{#a .b}  ", "x"}));

// [[a] b]] has two openers and three closers; the first two closers pair up and the third stays,
// giving a b]. In a{.b {#c} d}e, removing {#c} first leaves one class block running from {.b to
// d}, which then goes whole and gives ae.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, StripFormattingTest,
    ::testing::Values(TextCase{"", ""}, TextCase{"***", ""},
                      // Other brace blocks and unmatched brackets stay.
                      TextCase{"a {=html} {b}", "a {=html} {b}"}, TextCase{"[[a] b]]", "a b]"},
                      TextCase{"] x [", "] x ["}, TextCase{"{#open x", "{#open x"},
                      // Identifier blocks go before class blocks are looked for.
                      TextCase{"a{.b {#c} d}e", "ae"},
                      // A backslash before white space or at the end stays.
                      TextCase{"a\\ b\\", "a\\ b\\"},
                      // Escaped brackets are text; an escaped backslash escapes nothing.
                      TextCase{"\\[their\\] own [x]", "[their] own x"}, TextCase{"\\\\[x]", "\\x"},
                      // An escaped single "*" vanishes with its backslash.
                      TextCase{"\\*\\*Name\\* 2 \\* 3", "Name 2  3"}));

// --- normalize_paragraphs --------------------------------------------------

class NormalizeParagraphsTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(NormalizeParagraphsTest, JoinsWrappedLines) {
    EXPECT_EQ(normalize_paragraphs(u8(GetParam().input)), u8(GetParam().expected));
}

// A heading adds an empty line of its own and the blank line already in the source stays too, so a
// tag, a blank line and text come out with two empty lines between them. A final newline survives
// as well.
INSTANTIATE_TEST_SUITE_P(
    Documents, NormalizeParagraphsTest,
    ::testing::Values(TextCase{"", ""},
                      // A heading directly followed by text still gets its empty line.
                      TextCase{"#### Tag\ntext", "#### Tag\n\ntext"},
                      TextCase{"#### Tag\n\nline one\nline two\n",
                               "#### Tag\n\n\nline one line two\n"},
                      // Lines are not trimmed: carriage returns and spaces stay inside.
                      TextCase{"a\r\nb \r\n\r\nc", "a\r b \r\n\nc"},
                      // Blank lines stay, one each; white-space-only lines become empty.
                      TextCase{"a\n\n \t\n\nb", "a\n\n\n\nb"},
                      // A heading start in wrapped text ends the paragraph before it.
                      TextCase{"a\nb\n## H\nc", "a b\n## H\n\nc"},
                      // Seven hashes are not a heading start.
                      TextCase{"a\n####### b", "a ####### b"}));

// --- strip_header_attributes -----------------------------------------------

struct HeaderCase {
    const char* input;
    const char* text;
    bool analytic;
};

void PrintTo(const HeaderCase& c, std::ostream* out) {
    *out << c.input;
}

class StripHeaderAttributesTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(StripHeaderAttributesTest, RemovesTrailingBlock) {
    const HeaderText expected{u8(GetParam().text), GetParam().analytic};
    EXPECT_EQ(strip_header_attributes(u8(GetParam().input)), expected);
}

// The spellings .analytic, .Analytic and .analytical set the flag while .ANALYTIC does not, so the
// match is neither exact nor fully case-blind. Any brace text at the end counts as a block, so a
// final [x]{.underline} loses its class too.
INSTANTIATE_TEST_SUITE_P(
    Headings, StripHeaderAttributesTest,
    ::testing::Values(HeaderCase{"Tag text {#tag-text}", "Tag text", false},
                      HeaderCase{"Tag {#t .Analytic}", "Tag", true},
                      HeaderCase{"Tag {.analytical}", "Tag", true},
                      HeaderCase{"Tag {.ANALYTIC}", "Tag", false},
                      HeaderCase{"Tag [x]{.underline}", "Tag [x]", false},
                      HeaderCase{"Tag {a} more", "Tag {a} more", false},
                      // Without a block nothing is trimmed.
                      HeaderCase{" Tag ", " Tag ", false},
                      // The block may contain "{"; trailing white space goes too.
                      HeaderCase{"Tag {a {.analytic} \t", "Tag", true},
                      HeaderCase{"Tag {a} {b}", "Tag {a}", false}, HeaderCase{"{#only}", "", false},
                      HeaderCase{"Tag }", "Tag }", false}));

// --- is_heading_start -------------------------------------------------------

struct HeadingStartCase {
    const char* line;
    bool expected;
};

void PrintTo(const HeadingStartCase& c, std::ostream* out) {
    *out << c.line;
}

class HeadingStartTest : public ::testing::TestWithParam<HeadingStartCase> {};

TEST_P(HeadingStartTest, Recognises) {
    EXPECT_EQ(is_heading_start(u8(GetParam().line)), GetParam().expected);
}

// A heading start is one to six hashes at the very beginning of the line, followed by white space.
// The text may be missing, so "#### " counts, but a bare # does not.
INSTANTIATE_TEST_SUITE_P(
    Lines, HeadingStartTest,
    ::testing::Values(HeadingStartCase{"# a", true}, HeadingStartCase{"###### a", true},
                      HeadingStartCase{"#### ", true}, HeadingStartCase{"#\tx", true},
                      HeadingStartCase{"####### a", false}, HeadingStartCase{"#a", false},
                      HeadingStartCase{"#", false}, HeadingStartCase{" # a", false},
                      HeadingStartCase{"", false}));

// --- prepare_section_text and unescape_backslashes ------------------------

class PrepareSectionTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(PrepareSectionTest, Prepares) {
    EXPECT_EQ(prepare_section_text(u8(GetParam().input)), u8(GetParam().expected));
}

// A carriage return becomes a space, so a\r\nb\r gives "a \nb ". An escaped backslash yields one
// backslash, while a backslash before a space has nothing to escape and stays.
INSTANTIATE_TEST_SUITE_P(
    Sections, PrepareSectionTest,
    ::testing::Values(TextCase{"#### Tag {#tag}\n\ntext", "#### Tag\n\ntext"},
                      // The white space before an identifier block may span lines.
                      TextCase{"a \n\t{#x}b {#y}", "ab"}, TextCase{"{#open", "{#open"},
                      TextCase{"see \\[note\\] \\\\ \\ x", "see [note] \\ \\ x"},
                      TextCase{"a\r\nb\r", "a \nb "},
                      // Class blocks belong to the span grammar and stay.
                      TextCase{"[x]{.mark}", "[x]{.mark}"}));

// --- normalize_md_paragraphs -----------------------------------------------

TEST(NormalizeMdParagraphs, TrimsJoinsAndKeepsHeadingsAndBlanks) {
    // Unlike normalize_paragraphs, this trims wrapped lines and adds no empty entry after a
    // heading: "# h" is followed directly by "d". The heading itself keeps its trailing space, and
    // the final newline yields the last empty entry.
    EXPECT_EQ(normalize_md_paragraphs(u8("#### T \n\n  a \n b\n   \nc\n# h\nd\n")),
              (QStringList{u8("#### T "), u8(""), u8("a b"), u8(""), u8("c"), u8("# h"), u8("d"),
                           u8("")}));
    // Empty text is one empty line, so the list has one entry rather than none.
    EXPECT_EQ(normalize_md_paragraphs(u8("")), QStringList{u8("")});
}

// --- skip_header_and_citation ----------------------------------------------

class SkipHeaderAndCitationTest : public ::testing::Test {
protected:
    // Computed anew for each test, because gtest builds a new fixture every time.
    // skip_header_and_citation is given this plain lower-case form, not the raw markdown.
    const QString citation_ = clean_citation(
        u8("**Smith 19** (Jane Smith, professor of law at Example University, 2019)"));
};

TEST_F(SkipHeaderAndCitationTest, CleanCitationIsPlainLowerCase) {
    EXPECT_EQ(citation_, u8("smith 19 (jane smith, professor of law at example university, 2019)"));
    EXPECT_EQ(clean_citation(u8(" [A]{.mark}\rB ")), u8("a b"));
    EXPECT_EQ(clean_citation(QString()), QString());
}

// The expected walk has three stages: drop everything up to and including the first heading, drop
// blanks and citation-like paragraphs, then keep all but blanks. The first body paragraph ends the
// second stage for good, which is why Smith survives. The near-copy agrees with the citation for
// 35 characters, up to "professor of ", which is enough for the 30-character match.
TEST_F(SkipHeaderAndCitationTest, SkipsTagBlanksAndCitationParagraphs) {
    const QStringList paragraphs{
        u8("preamble before the tag"),
        u8("#### Tag"),
        u8(""),
        u8("**Smith 19** (Jane Smith, professor of law at Example University, 2019)"),
        // Begins like the citation (its first 30 characters) and then differs.
        u8("**Smith 19** (Jane Smith, professor of something else)"),
        // Occurs inside the citation.
        u8("Example University"),
        u8(""),
        u8("Body one"),
        u8("   "),
        u8("Smith"), // after the preamble, even citation words are body
        u8("# Later heading"),
    };
    EXPECT_EQ(skip_header_and_citation(paragraphs, citation_),
              (QStringList{u8("Body one"), u8("Smith"), u8("# Later heading")}));
}

// The leading "Cited: " rules out a match on the opening characters, so the paragraph is skipped
// only because it holds the whole cleaned citation.
TEST_F(SkipHeaderAndCitationTest, CitationContainedInParagraphIsSkipped) {
    const QStringList paragraphs{u8("#### Tag"),
                                 u8("Cited: ") + u8("**Smith 19** (Jane Smith, "
                                                    "professor of law at Example "
                                                    "University, 2019) more"),
                                 u8("Body")};
    EXPECT_EQ(skip_header_and_citation(paragraphs, citation_), QStringList{u8("Body")});
}

// Any string contains the empty string, so a plain containment check with an empty citation would
// discard the entire body.
TEST_F(SkipHeaderAndCitationTest, EmptyCitationSkipsOnlyTheTag) {
    const QStringList paragraphs{u8("#### Tag"), u8(""), u8("**Smith 19** (cite)"), u8("Body")};
    EXPECT_EQ(skip_header_and_citation(paragraphs, QString()),
              (QStringList{u8("**Smith 19** (cite)"), u8("Body")}));
}

TEST_F(SkipHeaderAndCitationTest, NoHeadingGivesNoBody) {
    EXPECT_TRUE(skip_header_and_citation({u8("a"), u8("b")}, citation_).isEmpty());
    EXPECT_TRUE(skip_header_and_citation({}, citation_).isEmpty());
}

// --- extract_citation_spans ------------------------------------------------

struct CitationCase {
    // Used as the test's suffix, so it must be unique and made of letters, digits or underscores.
    const char* name;
    const char* citation_md;
    const char* section;
    // Pieces in reading order; neighbours with equal boldness stay separate, so the bounds matter
    // as well as the text.
    QList<CitationPiece> expected;
};

void PrintTo(const CitationCase& c, std::ostream* out) {
    *out << c.name;
}

class ExtractCitationSpansTest : public ::testing::TestWithParam<CitationCase> {};

TEST_P(ExtractCitationSpansTest, ReadsPieces) {
    SearchResult result;
    result.citation_md = u8(GetParam().citation_md);
    result.full_section_text = u8(GetParam().section);
    EXPECT_EQ(extract_citation_spans(result), GetParam().expected);
}

CitationPiece piece(const char* text, bool bold) {
    return {QString::fromUtf8(text), bold};
}

// In FallsBackToSection the blank line ends the citation, so Body is left out. The two wrapped
// lines are trimmed and joined with one space, and \[note\] is unescaped before spans are read, so
// it acts as a bracket group: its brackets vanish and note becomes a piece of its own between " "
// and " second line".
INSTANTIATE_TEST_SUITE_P(
    Results, ExtractCitationSpansTest,
    ::testing::Values(
        CitationCase{"FromCitationMarkdown",
                     "**Smith 19** (Jane Smith, professor)",
                     "",
                     {piece("Smith 19", true), piece(" (Jane Smith, professor)", false)}},
        CitationCase{"BoldSpacesArePiece", "**  **", "", {piece("  ", true)}},
        CitationCase{"EscapesAndCarriageReturns",
                     "**Smith\\*19**\r\\[x\\]",
                     "",
                     {piece("Smith*19", true), piece(" ", false), piece("x", false)}},
        CitationCase{"NothingAnywhere", "", "", {}},
        // No span text in the citation markdown: read the section instead.
        CitationCase{"FallsBackToSection",
                     "[]{.underline}",
                     "#### Tag {#tag}\n\n\n**Jones 20** \\[note\\]\r \nsecond line\r\n\nBody\n",
                     {piece("Jones 20", true), piece(" ", false), piece("note", false),
                      piece(" second line", false)}},
        // The first block with bold text is the citation, even if not first.
        CitationCase{"SectionPrefersBoldBlock",
                     "",
                     "#### Tag\n\nplain intro\n\n**Lee 21** cite\n\nBody\n",
                     {piece("Lee 21", true), piece(" cite", false)}},
        CitationCase{"SectionWithoutBoldTakesFirstBlock",
                     "",
                     "#### Tag\n\n  first block  \n\nsecond\n",
                     {piece("first block", false)}},
        // Reading stops at the next heading; text before the tag is ignored.
        CitationCase{
            "SectionStopsAtNextHeading", "", "before\n#### Tag\n\n##### Next\n**Late 22**\n", {}},
        CitationCase{"SectionWithoutHeading", "", "**Nobody 23**\n", {}}),
    [](const ::testing::TestParamInfo<CitationCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
} // namespace tolvaris

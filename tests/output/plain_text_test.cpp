/*
 * Compares the plain text built for a card with exact expected strings, so one stray newline fails
 * a row. Each row's tag, citation and Markdown section go through a SearchResult into
 * build_plain_text. The rows fix the layout: tag line, citation line, blank line, then the body
 * lines; without a citation both its line and the blank line go. A null card is tested apart from
 * the table.
 */
#include "output/plain_text.h"
#include "qt_print.h"

#include <gtest/gtest.h>

namespace tolvaris {
namespace {

struct PlainCase {
    const char* name;
    const char* header;
    const char* citation;
    const char* section;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on failure instead
// of the struct's raw bytes.
void PrintTo(const PlainCase& c, std::ostream* os) {
    *os << c.name;
}

class PlainTextTest : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainTextTest, BuildsTagCitationAndBody) {
    const PlainCase& c = GetParam();
    SearchResult result;
    result.display_header = QString::fromUtf8(c.header);
    result.citation_text = QString::fromUtf8(c.citation);
    result.full_section_text = QString::fromUtf8(c.section);
    EXPECT_EQ(build_plain_text(&result).toStdString(), std::string(c.expected));
}

// In windows_line_ends the carriage returns vanish from citation and body alike. In empty_section
// the separator after the citation remains, so the text ends in a newline.
INSTANTIATE_TEST_SUITE_P(
    Cards, PlainTextTest,
    ::testing::Values(
        PlainCase{"two_paragraphs", "Tag", "Smith 19 (Jane)",
                  "#### Tag\n\n**Smith 19** (Jane)\n\nFirst para.\n\nSecond para.\n",
                  "Tag\nSmith 19 (Jane)\n\nFirst para.\nSecond para."},
        // Without citation text the block after the tag is still left out.
        PlainCase{"no_citation", "Tag", "", "#### Tag\n\nCite block\n\nBody.\n", "Tag\nBody."},
        // A wrapped citation block is skipped whole; wrapped body lines each become a line.
        PlainCase{"wrapped_citation", "Tag", "Smith 19",
                  "#### Tag\n\n**Smith 19**\nsecond cite line\n\nbody one\nbody two\n",
                  "Tag\nSmith 19\n\nbody one\nbody two"},
        PlainCase{"windows_line_ends", "Tag", "Cite\r", "#### Tag\r\n\r\nCite\r\n\r\nBody\r\n",
                  "Tag\nCite\n\nBody"},
        PlainCase{"identifier_and_markup", "**Tag** {#tag-1}", "Cite",
                  "#### **Tag** {#tag-1}\n\nCite\n\n**bold** and [under]{.underline}\n",
                  "Tag\nCite\n\nbold and under"},
        PlainCase{"empty_section", "Tag", "Cite", "", "Tag\nCite\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlainText, NoCardGivesEmptyText) {
    EXPECT_TRUE(build_plain_text(nullptr).isEmpty());
}

} // namespace
} // namespace tolvaris

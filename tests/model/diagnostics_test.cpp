// Names from outside made fit for one console line: control characters,
// bidirectional controls and undecodable bytes are shown escaped, every
// other character as it is.

#include "model/diagnostics.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace tolvaris {
namespace {

// The name becomes the test's suffix, so it may hold only letters, digits and underscores and must
// be unique within the suite.
struct PrintableCase {
    const char* name;
    QString text;
    QString shown;
};

// Found by gtest through argument-dependent lookup, so the parameter is reported by its name
// instead of its raw control characters.
void PrintTo(const PrintableCase& item, std::ostream* out) {
    *out << item.name;
}

class PrintableTextTest : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableTextTest, EscapesWhatWouldChangeTheLine) {
    EXPECT_EQ(printable_text(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PrintableTextTest,
    ::testing::Values(
        PrintableCase{"Plain", QStringLiteral("Aff – Café 日本 😀.docx"),
                      QStringLiteral("Aff – Café 日本 😀.docx")},
        PrintableCase{"Newline", QStringLiteral("a\n[SKIPPED] b"),
                      QStringLiteral("a\\x0a[SKIPPED] b")},
        PrintableCase{"Nul", QString(QStringLiteral("a")) + QChar(u'\0') + QStringLiteral("b"),
                      QStringLiteral("a\\x00b")},
        PrintableCase{"TabAndEscape", QStringLiteral("a\t\x1b[2J"),
                      QStringLiteral("a\\x09\\x1b[2J")},
        PrintableCase{"DeleteAndC1", QStringLiteral("a\x7f\u0085"), QStringLiteral("a\\x7f\\x85")},
        PrintableCase{"RightToLeftOverride", QStringLiteral("evil\u202Excod.docx"),
                      QStringLiteral("evil\\u202excod.docx")},
        PrintableCase{"IsolatesAndMarks", QStringLiteral("\u2066a\u2069\u200f\u061c"),
                      QStringLiteral("\\u2066a\\u2069\\u200f\\u061c")},
        PrintableCase{"LineSeparator", QStringLiteral("a\u2028b"), QStringLiteral("a\\u2028b")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrintableBytes, DecodesValidSequencesAndEscapesTheRest) {
    EXPECT_EQ(printable_bytes("Bad\xff.docx"), QStringLiteral("Bad\\xff.docx"));
    EXPECT_EQ(printable_bytes("caf\xc3\xa9 \xf0\x9f\x98\x80"), QStringLiteral("café 😀"));
    // E6 97 opens a three-byte sequence whose last byte is missing, so each byte is escaped on its
    // own.
    EXPECT_EQ(printable_bytes("cut \xe6\x97"), QStringLiteral("cut \\xe6\\x97"));
    // C0 AF would spell "/" in two bytes; UTF-8 allows only the shortest form, so neither byte is
    // decoded.
    EXPECT_EQ(printable_bytes("\xc0\xaf overlong"), QStringLiteral("\\xc0\\xaf overlong"));
    // A valid byte can still be a control character, so decoding alone does not exempt it from
    // escaping.
    EXPECT_EQ(printable_bytes("esc\x1b"), QStringLiteral("esc\\x1b"));
}

} // namespace
} // namespace tolvaris

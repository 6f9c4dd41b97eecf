// send DIR CARD_ID... --to FILE.docx over a store built by update: cards into
// a new document and then onto its end, read back by the cards command, and
// the one-line errors of bad arguments and targets that cannot be written.

#include "cli_runner.h"

#include <QFile>

#include <gtest/gtest.h>

namespace tolvaris::cli_testing {
namespace {

// Sends cards from a prebuilt library into Word documents and reads them back with the cards
// command, or checks the error and the untouched folder when a send must fail. The fixture turns a
// search into card ids and puts the library folder in front of the arguments, so a test names only
// ids and options. The table-driven error cases reuse it. The static helpers read dir_, so the
// tests share one library, while each writes to a temporary folder of its own.
class SendCommand : public BuiltLibraryTest {
protected:
    // The ids of the cards a --json search for `text` finds, in its order.
    static QStringList card_ids(const QString& text) {
        const Json results =
            run_cli({QStringLiteral("search"), dir_->path(), QStringLiteral("--json"), text})
                .json();
        QStringList ids;
        // A card's id is the line_number of its search result. A result without that member gives
        // "0", which is not a positive id.
        for (const Json& result : results)
            ids << QString::number(result.value("line_number", 0));
        return ids;
    }
    static CliRun send(const QStringList& args) {
        return run_cli(QStringList{QStringLiteral("send"), dir_->path()} + args);
    }
};

TEST_F(SendCommand, CreatesTheDocumentThenAddsToItsEnd) {
    const QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString target = out.filePath(QStringLiteral("1AC.docx"));
    const QStringList tax = card_ids(QStringLiteral("tax"));
    ASSERT_EQ(tax.size(), 1);
    const CliRun created = send(tax + QStringList{QStringLiteral("--to"), target});
    ASSERT_EQ(created.exit_code, 0) << created.err.toStdString();
    EXPECT_EQ(created.out_lines(),
              QStringList{QStringLiteral("Sent to 1AC.docx (1 card, new document)")});

    const QStringList warming = card_ids(QStringLiteral("warming"));
    ASSERT_EQ(warming.size(), 1);
    // The tax card goes in a second time, and after the warming card, so the read-back shows that
    // a repeated card is kept and that cards follow the order of the arguments.
    const CliRun added =
        send(warming + tax +
             QStringList{QStringLiteral("--to"), target, QStringLiteral("--json"),
                         QStringLiteral("--highlight"), QStringLiteral("#FDE68A")});
    ASSERT_EQ(added.exit_code, 0) << added.err.toStdString();
    const Json outcome = added.json();
    EXPECT_EQ(outcome.value("sent", 0), 2);
    // The fallback is the opposite of the expected value, so a missing member fails the test
    // instead of passing as false.
    EXPECT_FALSE(outcome.value("created", true));
    EXPECT_EQ(outcome.value("highlight", ""), "yellow");

    const Json cards = run_cli({QStringLiteral("cards"), target, QStringLiteral("--json")}).json();
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0].value("h4_raw", ""), "Tax cuts spur growth");
    EXPECT_EQ(cards[1].value("h4_raw", ""), "Warming is slow");
    EXPECT_EQ(cards[1].value("citation", ""), "Smith 19 (Jane Smith, 3/4/2019)");
    EXPECT_EQ(cards[2].value("h4_raw", ""), "Tax cuts spur growth");
}

struct BadSendCase {
    const char* name;
    QStringList args; // after DIR; "OUT" is replaced by a fresh folder
    int exit_code;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadSendCase. Without it a failure would show the struct as raw bytes.
void PrintTo(const BadSendCase& c, std::ostream* os) {
    *os << c.name;
}

// SendCommand already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class BadSend : public SendCommand, public ::testing::WithParamInterface<BadSendCase> {};

TEST_P(BadSend, FailsWithOneLineAndWritesNothing) {
    const QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    // LibreOffice's lock file for Open.docx. It is there in every case, but only open_elsewhere
    // targets that name.
    QFile lock(out.filePath(QStringLiteral(".~lock.Open.docx#")));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    QStringList args = GetParam().args;
    // Replaces inside each string and minds case: OUT/a.docx becomes a path in the fresh folder,
    // while --to stays as it is.
    args.replaceInStrings(QStringLiteral("OUT"), out.path());
    const CliRun run = send(args);
    EXPECT_EQ(run.exit_code, GetParam().exit_code);
    expect_one_line_error(run, QString::fromUtf8(GetParam().message));
    // The one file left is the lock, whose dot name is listed only because of QDir::Hidden.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// Exit code 2 goes with missing or malformed arguments, 1 with a well-formed request that cannot
// be carried out. In unknown_card a single unknown id is enough to stop the whole send.
INSTANTIATE_TEST_SUITE_P(
    Errors, BadSend,
    ::testing::Values(
        BadSendCase{"no_target", {QStringLiteral("1")}, 2, "send: --to FILE.docx is required"},
        BadSendCase{"no_card",
                    {QStringLiteral("--to"), QStringLiteral("OUT/a.docx")},
                    2,
                    "send: expected DIR and at least one CARD_ID"},
        BadSendCase{"id_not_a_number",
                    {QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("--to"),
                     QStringLiteral("OUT/a.docx")},
                    2,
                    "CARD_ID must be a positive whole number, not 'x'"},
        BadSendCase{"bad_highlight",
                    {QStringLiteral("1"), QStringLiteral("--to"), QStringLiteral("OUT/a.docx"),
                     QStringLiteral("--highlight"), QStringLiteral("pink")},
                    2,
                    "--highlight takes a Word highlight name or #RRGGBB, not 'pink'"},
        BadSendCase{"unknown_card",
                    {QStringLiteral("1"), QStringLiteral("999999"), QStringLiteral("--to"),
                     QStringLiteral("OUT/a.docx")},
                    1,
                    "send: no card 999999 in"},
        BadSendCase{"not_docx",
                    {QStringLiteral("1"), QStringLiteral("--to"), QStringLiteral("OUT/a.rtf")},
                    1,
                    "send: 'a.rtf' is not a .docx file"},
        BadSendCase{"open_elsewhere",
                    {QStringLiteral("1"), QStringLiteral("--to"), QStringLiteral("OUT/Open.docx")},
                    1,
                    "send: 'Open.docx' is open in Word or LibreOffice: close it there, then "
                    "send again"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tolvaris::cli_testing

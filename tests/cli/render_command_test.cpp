// render DIR CARD_ID --as FORM over a store built by update: every rendering
// of one stored card, and the errors of a bad card or form.

#include "cli_runner.h"

#include <gtest/gtest.h>

namespace tolvaris::cli_testing {
namespace {

// Prints one card of a built store in each form that render offers and checks the text against
// known fragments. The tests that need a real card first look up its id by search, then pass it to
// the render helper, which puts the command and the folder in front. Bad arguments and a folder
// without a store are checked for their exit code and one-line error.
class RenderCommand : public BuiltLibraryTest {
protected:
    // The id of the card tagged "Tax cuts spur growth", from a --json search.
    static QString tax_card_id() {
        const CliRun run =
            run_cli({QStringLiteral("search"), dir_->path(), QStringLiteral("--json"),
                     QStringLiteral("--all-text"), QStringLiteral("tax cuts")});
        const Json results = run.json();
        if (!results.is_array() || results.empty())
            return {};
        return QString::number(results.at(0).value("line_number", 0));
    }
    static CliRun render(const QStringList& args) {
        return run_cli(QStringList{QStringLiteral("render"), dir_->path()} + args);
    }
};

// The first text must open the output and the second may stand anywhere in it, so a case pins the
// form's header or layout and one piece of the card.
struct FormCase {
    const char* form;
    const char* starts_with;
    const char* contains;
};

void PrintTo(const FormCase& c, std::ostream* os) {
    *os << c.form;
}

// The base is already a GoogleTest fixture, so only WithParamInterface is added; TestWithParam
// would bring in a second Test base.
class RenderForm : public RenderCommand, public ::testing::WithParamInterface<FormCase> {};

TEST_P(RenderForm, PrintsTheCardInThatForm) {
    const QString id = tax_card_id();
    ASSERT_FALSE(id.isEmpty());
    const CliRun run = render({id, QStringLiteral("--as"), QString::fromUtf8(GetParam().form)});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QString::fromUtf8(GetParam().starts_with)))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QString::fromUtf8(GetParam().contains))) << run.out.toStdString();
}

// StartHTML is the length of the cfhtml header itself: 13 bytes for the version line, then 22, 20,
// 26 and 24 for StartHTML, EndHTML, StartFragment and EndFragment, each with ten digits and CR LF,
// which makes 105. The form doubles as the test name, so it must be unique and free of
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Forms, RenderForm,
    ::testing::Values(FormCase{"plain", "Tax cuts spur growth\nSmith 19 (Jane Smith, 3/4/2019)\n\n",
                               "Evidence for Tax cuts spur growth read this"},
                      FormCase{"rtf", "{\\rtf1\\ansi", "\n\\ul read this\\ul0\n"},
                      FormCase{"cardmirror", "<div class=\"pmd-card\" data-pm-slice=\"0 0 []\">",
                               "<span class=\"pmd-cite\">Smith 19</span>"},
                      FormCase{"cfhtml", "Version:0.9\r\nStartHTML:0000000105\r\n",
                               "<span class=\"pmd-underline\">read this</span>"},
                      FormCase{"preview", "<!DOCTYPE html>",
                               "<h4 class=\"pmd-tag\">Tax cuts spur growth</h4>"}),
    [](const auto& info) { return std::string(info.param.form); });

TEST_F(RenderCommand, CfHtmlOffsetsCountThePrintedBytes) {
    const QString id = tax_card_id();
    ASSERT_FALSE(id.isEmpty());
    const CliRun run = render({id, QStringLiteral("--as"), QStringLiteral("cfhtml")});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    // The offsets count bytes, so the text goes back to UTF-8 before anything is measured. Left in
    // place, the final line feed would make the payload one byte longer than EndHTML says.
    const QByteArray payload = run.out.toUtf8().chopped(1); // the terminal's line feed
    const auto offset = [&](const char* name) {
        const qsizetype at = payload.indexOf(name) + qstrlen(name);
        // Each number is padded to ten digits, so a fixed width reads it whole, and toInt works in
        // base ten despite the leading zeros.
        return payload.mid(at, 10).toInt();
    };
    EXPECT_EQ(offset("EndHTML:"), payload.size());
    EXPECT_EQ(payload.mid(offset("StartFragment:"), 4), QByteArray("<div"));
    // Comparing everything up to the end pins the offset exactly: the closing text is 32 bytes
    // long, so EndFragment must be EndHTML minus 32.
    EXPECT_EQ(payload.mid(offset("EndFragment:")), QByteArray("<!--EndFragment--></body></html>"));
}

TEST_F(RenderCommand, ReadModeAppliesOnlyToCardsWithHighlights) {
    // The built cards have no highlighting, so read mode shows them whole and
    // only the citation loses its non-bold part.
    const QString id = tax_card_id();
    ASSERT_FALSE(id.isEmpty());
    const CliRun run = render(
        {id, QStringLiteral("--as"), QStringLiteral("preview"), QStringLiteral("--read-mode")});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("\n<body>\n")));
    // The stored citation goes on with "(Jane Smith, 3/4/2019)"; here the paragraph must close
    // right after the bold part.
    EXPECT_TRUE(run.out.contains(
        QStringLiteral("<p class=\"pmd-cite-para\"><span class=\"pmd-cite\">Smith 19</span></p>")));
}

// The exit code separates the two kinds of error: 1 when a well-formed request finds no card, 2
// when the arguments themselves are wrong.
struct BadRenderCase {
    const char* name;
    QStringList args; // after DIR
    int exit_code;
    const char* message;
};

void PrintTo(const BadRenderCase& c, std::ostream* os) {
    *os << c.name;
}

class BadRender : public RenderCommand, public ::testing::WithParamInterface<BadRenderCase> {};

TEST_P(BadRender, FailsWithOneLine) {
    const CliRun run = render(GetParam().args);
    EXPECT_EQ(run.exit_code, GetParam().exit_code);
    expect_one_line_error(run, QString::fromUtf8(GetParam().message));
}

// Each case breaks one thing. 999999 passes the number check and fails only at the lookup, while
// x1 is refused as an argument.
INSTANTIATE_TEST_SUITE_P(
    Errors, BadRender,
    ::testing::Values(
        BadRenderCase{"unknown_card",
                      {QStringLiteral("999999"), QStringLiteral("--as"), QStringLiteral("plain")},
                      1,
                      "render: no card 999999"},
        BadRenderCase{"id_not_a_number",
                      {QStringLiteral("x1"), QStringLiteral("--as"), QStringLiteral("plain")},
                      2,
                      "CARD_ID must be a positive whole number"},
        BadRenderCase{"unknown_form",
                      {QStringLiteral("1"), QStringLiteral("--as"), QStringLiteral("pdf")},
                      2,
                      "--as takes plain, rtf, cardmirror, cfhtml, preview, not 'pdf'"},
        BadRenderCase{"form_missing", {QStringLiteral("1")}, 2, "--as FORM is required"}),
    [](const auto& info) { return std::string(info.param.name); });

// The suite has its own name because GoogleTest does not allow TEST and TEST_F to share one. The
// id and form are well formed, so the absent store is what makes the run fail.
TEST(RenderCommandStore, FolderWithoutStoreFails) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const CliRun run = run_cli({QStringLiteral("render"), dir.path(), QStringLiteral("1"),
                                QStringLiteral("--as"), QStringLiteral("rtf")});
    EXPECT_EQ(run.exit_code, 1);
    expect_one_line_error(run, QStringLiteral("No database found in"));
}

} // namespace
} // namespace tolvaris::cli_testing

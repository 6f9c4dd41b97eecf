// tolvaris-cli render DIR CARD_ID --as FORM: one stored card in one of the
// renderings the window puts on the clipboard or in the preview, so every
// builder can be checked from outside the window.

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "output/cardmirror_html.h"
#include "output/plain_text.h"
#include "output/preview_html.h"
#include "output/rtf_document.h"
#include "search/stored_card.h"
#include "store/document_database.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>
#include <optional>

namespace tolvaris::cli {

namespace {

// This list both checks --as and is joined into the two usage messages. A form added here also
// needs its own branch in render(), because the last return there takes whatever the tests before
// it let through, so a new form would print the preview page.
const QStringList kForms = {QStringLiteral("plain"), QStringLiteral("rtf"),
                            QStringLiteral("cardmirror"), QStringLiteral("cfhtml"),
                            QStringLiteral("preview")};

struct RenderOptions {
    QString directory;
    qint64 card_id = 0;
    QString form;
    bool read_mode = false;
};

// Returns the exit code when the command ends here (0 after help, otherwise what usage_error
// gives) and nullopt when the options are complete. Fields are filled as their checks pass, so
// after an exit code the struct may be half filled and must not be used.
std::optional<int> parse_render_options(const QStringList& args, RenderOptions& options) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Prints the card CARD_ID of the store of DIR (the line_number of "
                       "'search --json') as the window renders it: plain text, the RTF "
                       "document, CardMirror HTML, its \"HTML Format\" clipboard payload, or the "
                       "preview page with the default preview settings."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("as"), QStringLiteral("plain, rtf, cardmirror, cfhtml or preview."),
         QStringLiteral("FORM")},
        {QStringLiteral("read-mode"), QStringLiteral("Build the preview in read mode.")},
    });
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("the store directory"));
    parser.addPositionalArgument(QStringLiteral("CARD_ID"), QStringLiteral("the card's id"));
    // QCommandLineParser takes the first list element as the program name and skips it, so without
    // the text put in front DIR would be lost. parse() also leaves errors and --help to the
    // caller, which is why both are handled here.
    if (!parser.parse(QStringList{QStringLiteral("tolvaris-cli render")} + args))
        return usage_error(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        print_command_help(parser, QStringLiteral("render"));
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2)
        return usage_error(QStringLiteral("render: expected DIR and CARD_ID"));
    options.directory = positional.at(0);
    bool ok = false;
    options.card_id = positional.at(1).toLongLong(&ok);
    // toLongLong clears ok for text such as "12x" and for numbers beyond 64 bits; the second test
    // refuses "0", and "-3" when it is passed after "--".
    if (!ok || options.card_id <= 0)
        return usage_error(
            QStringLiteral("render: CARD_ID must be a positive whole number, not '%1'")
                .arg(positional.at(1)));
    options.form = parser.value(QStringLiteral("as"));
    // value() is empty when the option was not given, so a missing --as and an empty one end in
    // the same message.
    if (options.form.isEmpty())
        return usage_error(QStringLiteral("render: --as FORM is required (%1)")
                               .arg(kForms.join(QStringLiteral(", "))));
    // The comparison is case-sensitive: "rtf" passes and "RTF" is refused.
    if (!kForms.contains(options.form))
        return usage_error(QStringLiteral("render: --as takes %1, not '%2'")
                               .arg(kForms.join(QStringLiteral(", ")), options.form));
    options.read_mode = parser.isSet(QStringLiteral("read-mode"));
    return std::nullopt;
}

// Expects a form already checked against kForms. The text builders' results are encoded as UTF-8
// here, while the RTF and CF_HTML builders' results are returned as they come.
QByteArray render(const SearchResult& card, const RenderOptions& options) {
    if (options.form == QLatin1String("plain"))
        return build_plain_text(&card).toUtf8();
    if (options.form == QLatin1String("rtf"))
        return build_rtf_document(card);
    if (options.form == QLatin1String("cardmirror"))
        return build_cardmirror_card_html(card, true).toUtf8();
    // Wraps the same HTML that "cardmirror" prints, so the two forms differ only by what
    // build_cf_html does to it.
    if (options.form == QLatin1String("cfhtml"))
        return build_cf_html(build_cardmirror_card_html(card, true));
    // Reached for "preview" alone, and the one place read_mode is used; the other forms come out
    // the same with or without --read-mode.
    return build_preview_html(card, PreviewSettings(), {}, options.read_mode).toUtf8();
}

} // namespace

int run_render(const QStringList& args) {
    RenderOptions options;
    if (const std::optional<int> exit_code = parse_render_options(args, options))
        return *exit_code;
    DocumentDatabase db = open_store_for_reading(options.directory);
    const std::optional<SearchResult> card = load_stored_card(db, options.card_id);
    if (!card)
        return failure(
            QStringLiteral("render: no card %1 in %2").arg(options.card_id).arg(options.directory));
    // The rendering's exact bytes (the CF_HTML offsets count them), then one
    // line feed for the terminal.
    const QByteArray bytes = render(*card, options);
    // The length comes from the array, not from a terminator, so a zero byte inside the rendering
    // would not cut it short.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace tolvaris::cli

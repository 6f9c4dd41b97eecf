// tolvaris-cli send DIR CARD_ID... --to FILE.docx: stored cards into a Word
// document without Word, as the window's "Send to Doc" writes them where Word
// cannot be driven. The document is created when it is missing.

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "output/docx_card_xml.h"
#include "output/docx_send.h"
#include "search/stored_card.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <optional>

namespace tolvaris::cli {

namespace {

// Holds checked values only: card_ids keeps the order of the command line, and highlight is the
// name word_highlight_name gave back, not the text that was typed.
struct SendOptions {
    QString directory;
    QList<qint64> card_ids;
    QString target;
    QString highlight;
    bool json = false;
};

// Works as an early exit for run_send: an exit code means stop, nullopt means that the ids, the
// target and the highlight have passed their checks. The struct may be partly filled when a code
// is returned.
std::optional<int> parse_send_options(const QStringList& args, SendOptions& options) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Adds the cards CARD_ID... of the store of DIR (the card ids "
        "'search --json' gives), in the order given, at the end of the Word document "
        "FILE.docx, which is created when it is missing. Word is not needed; a "
        "document open in Word or LibreOffice is not written."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("to"), QStringLiteral("The .docx document to write."),
         QStringLiteral("FILE.docx")},
        {QStringLiteral("highlight"),
         QStringLiteral("Highlight colour: a Word highlight name (yellow, cyan, ...) or #RRGGBB, "
                        "which takes the nearest Word colour. Default: cyan."),
         QStringLiteral("COLOR")},
        {QStringLiteral("json"), QStringLiteral("Print the outcome as JSON.")},
    });
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("the store directory"));
    parser.addPositionalArgument(QStringLiteral("CARD_ID..."), QStringLiteral("the cards' ids"));
    if (!parser.parse(QStringList{QStringLiteral("tolvaris-cli send")} + args))
        return usage_error(parser.errorText());
    // Asked before the positional arguments are counted, so "send --help" works without DIR or a
    // card id.
    if (parser.isSet(QStringLiteral("help"))) {
        print_command_help(parser, QStringLiteral("send"));
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() < 2)
        return usage_error(QStringLiteral("send: expected DIR and at least one CARD_ID"));
    options.directory = positional.at(0);
    // mid(1) leaves out DIR. The first bad id ends the command before any file is touched. Ids are
    // not made unique: "send DIR 12 7 12" gives the list 12, 7, 12, and card 12 is loaded and
    // passed on twice.
    for (const QString& text : positional.mid(1)) {
        bool ok = false;
        const qint64 card_id = text.toLongLong(&ok);
        if (!ok || card_id <= 0)
            return usage_error(
                QStringLiteral("send: CARD_ID must be a positive whole number, not '%1'")
                    .arg(text));
        options.card_ids.append(card_id);
    }
    options.target = parser.value(QStringLiteral("to"));
    if (options.target.isEmpty())
        return usage_error(QStringLiteral("send: --to FILE.docx is required"));
    // isSet tells an option left out from one given an empty value. Only the first takes the
    // default; an empty text goes on to word_highlight_name like any other typed value.
    const QString highlight = parser.isSet(QStringLiteral("highlight"))
                                  ? parser.value(QStringLiteral("highlight"))
                                  : QString::fromLatin1(kDefaultDocxHighlight);
    // The default passes through the same check as a typed colour, so kDefaultDocxHighlight must
    // itself be something word_highlight_name accepts, or a plain send would end in the usage
    // error.
    const std::optional<QString> word_highlight = word_highlight_name(highlight);
    if (!word_highlight)
        return usage_error(
            QStringLiteral("send: --highlight takes a Word highlight name or #RRGGBB, not '%1'")
                .arg(highlight));
    options.highlight = *word_highlight;
    options.json = parser.isSet(QStringLiteral("json"));
    return std::nullopt;
}

} // namespace

int run_send(const QStringList& args) {
    SendOptions options;
    if (const std::optional<int> exit_code = parse_send_options(args, options))
        return *exit_code;
    // The block spans the target check, the reading of the cards and the writing, so a
    // DocxSendError from any of these steps becomes one failure line. Exceptions of other types
    // pass through to the caller.
    try {
        // A document that cannot be written is reported before the store is read.
        check_docx_target(options.target);
        DocumentDatabase db = open_store_for_reading(options.directory);
        QList<SearchResult> cards;
        // Every card is loaded before the document is written. With ids 5, 8 and 9 and no card 8,
        // the loop returns at 8 and send_cards_to_docx is never called, which is what makes
        // "nothing was sent" true. Writing card by card inside this loop would break that.
        for (const qint64 card_id : options.card_ids) {
            std::optional<SearchResult> card = load_stored_card(db, card_id);
            if (!card)
                return failure(QStringLiteral("send: no card %1 in %2; nothing was sent")
                                   .arg(card_id)
                                   .arg(options.directory));
            cards.append(std::move(*card));
        }
        // One call takes the whole list, in the order the ids were given, and its report tells
        // whether the document was created and whether styles were added.
        const DocxSendReport report = send_cards_to_docx(options.target, cards, options.highlight);
        const QString name = QFileInfo(options.target).fileName();
        if (options.json) {
            // The JSON gives the target as it was typed, path included, while the text line below
            // shows only the file name.
            print_json(Json{{"sent", cards.size()},
                            {"to", to_std(options.target)},
                            {"created", report.created},
                            {"styles_added", report.styles_added},
                            {"highlight", to_std(options.highlight)}});
        } else {
            // One card into a new file gives "(1 card, new document)"; three into an existing one
            // give "(3 cards)". The last arg call fills %3 and %4 together.
            print_line(
                QStringLiteral("Sent to %1 (%2 %3%4)")
                    .arg(name)
                    .arg(cards.size())
                    .arg(cards.size() == 1 ? QStringLiteral("card") : QStringLiteral("cards"),
                         report.created ? QStringLiteral(", new document") : QString()));
        }
        return 0;
    } catch (const DocxSendError& error) {
        return failure(QStringLiteral("send: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace tolvaris::cli

// tolvaris-cli update / convert / cards: the index builder from the command
// line.

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/terminal_progress.h"
#include "index/index_builder.h"
#include "index/index_update.h"
#include "model/diagnostics.h"
#include "store/document_database.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <optional>
#include <variant>

namespace tolvaris::cli {
namespace {

// Parses `args` for `command`; returns the positional arguments, or an exit
// code when the command line was bad or help was asked for.
std::variant<QStringList, int> parse(QCommandLineParser& parser, const QString& command,
                                     const QStringList& args, const QString& positional,
                                     const QString& description) {
    // The caller adds its own options before calling. Help and the single positional are added
    // here, so the parser knows the whole command line by the time it parses.
    parser.addHelpOption();
    parser.addPositionalArgument(positional, description);
    // parse() reports a bad command line through its return value, where process() would print and
    // end the program itself. That lets the exit code travel back through the variant's int.
    if (!parser.parse(QStringList{QStringLiteral("tolvaris-cli ") + command} + args))
        return usage_error(parser.errorText());
    // Help is looked at before the positionals are counted, so `update --help` works without a
    // DIR. The 0 lands in the int alternative, which makes the caller stop there with success.
    if (parser.isSet(QStringLiteral("help"))) {
        print_command_help(parser, command);
        return 0;
    }
    const QStringList values = parser.positionalArguments();
    // This check is what lets callers take first() of the returned list without testing it.
    if (values.size() != 1)
        return usage_error(QStringLiteral("%1 takes exactly one %2").arg(command, positional));
    return values;
}

// A card without a citation year still gets the citation_year key, with null as its value, so each
// object in the list has the same keys.
Json card_json(const ExtractedCard& card) {
    return Json{
        {"h1", to_std(card.h1)},
        {"h2", to_std(card.h2)},
        {"h3", to_std(card.h3)},
        {"h4_raw", to_std(card.h4_raw)},
        {"h4_md", to_std(card.h4_md)},
        {"is_analytic", card.is_analytic},
        {"citation", to_std(card.citation)},
        {"citation_md", to_std(card.citation_md)},
        {"citation_year", card.citation_year ? Json(*card.citation_year) : Json(nullptr)},
        {"body_text", to_std(card.body_text)},
        {"emphasized_text", to_std(card.emphasized_text)},
        {"section_md", to_std(card.section_md)},
    };
}

void print_cards(const QList<ExtractedCard>& cards) {
    int card_no = 0;
    for (const ExtractedCard& card : cards) {
        ++card_no;
        QStringList headings = {card.h1, card.h2, card.h3};
        // A null QString compares equal to an empty one, so this drops the heading levels a card
        // lacks: "A", "" and "C" print as "A > C", not "A >  > C".
        headings.removeAll(QString());
        const QString place = headings.join(QStringLiteral(" > "));
        // The number is filled in first, then the heading and the tag together in one arg call.
        // The two-string form replaces both places at once, so a "%3" inside a heading is left as
        // text and does not swallow the tag.
        print_line(
            QStringLiteral("%1. %2%3")
                .arg(card_no)
                .arg(card.h4_raw, card.is_analytic ? QStringLiteral(" [analytic]") : QString()));
        print_line(QStringLiteral("   in: ") + place);
        print_line(
            QStringLiteral("   cite: ") + card.citation +
            (card.citation_year ? QStringLiteral(" (%1)").arg(*card.citation_year) : QString()));
        print_line(QStringLiteral("   emphasized: ") + card.emphasized_text);
    }
    print_line(QStringLiteral("%1 cards").arg(cards.size()));
}

// The --converter option every converting command takes.
QCommandLineOption converter_option() {
    // The last argument is the default value, so value() yields "builtin" when the option is
    // absent and chosen_converter needs no separate case for that.
    return QCommandLineOption(QStringLiteral("converter"),
                              QStringLiteral("builtin (default) or pandoc"), QStringLiteral("NAME"),
                              QStringLiteral("builtin"));
}

// An empty result means parse_converter_name did not accept the name. Each caller turns that into
// a usage error before it reads a document.
std::optional<ConverterKind> chosen_converter(const QCommandLineParser& parser) {
    return parse_converter_name(parser.value(QStringLiteral("converter")));
}

QString conversion_failure(ConverterKind converter, const QString& path) {
    return converter == ConverterKind::pandoc
               ? QStringLiteral("pandoc could not convert %1").arg(path)
               : QStringLiteral("could not convert %1").arg(path);
}

// Cards stored before read-aloud counts existed get theirs, as the window's
// one-time upgrade gives them.
void count_older_read_words(const QString& directory) {
    const int counted = DocumentDatabase(directory).backfill_read_words();
    // Silent when nothing was counted, so an update with no such cards prints no extra line.
    if (counted > 0)
        print_line(QStringLiteral("Counted the read-aloud words of %1 older card%2.")
                       .arg(counted)
                       .arg(counted == 1 ? QString() : QStringLiteral("s")));
}

} // namespace

// The options, the folder and, when chosen, pandoc are all checked before --rebuild moves the
// store, so a mistyped option or an unusable pandoc leaves the existing store in place. After that
// the update runs, and its messages, handled in the callback, decide the exit code.
int run_update(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Brings the card store of DIR up to date."));
    const QCommandLineOption workers(
        QStringLiteral("workers"), QStringLiteral("parallel pandoc runs (default: min(cores, 8))"),
        QStringLiteral("N"));
    parser.addOption(workers);
    parser.addOption(converter_option());
    const QCommandLineOption rebuild(
        QStringLiteral("rebuild"),
        QStringLiteral("move the store aside (kept as tolvaris_cache.db.damaged-TIME) and build "
                       "a new one from the documents"));
    parser.addOption(rebuild);
    const auto parsed = parse(parser, QStringLiteral("update"), args, QStringLiteral("DIR"),
                              QStringLiteral("the folder of .docx documents"));
    if (const int* code = std::get_if<int>(&parsed))
        return *code;
    // Stored paths are formed from the folder's path text, so a relative DIR is
    // made absolute: the window names the same folder by its absolute path, and
    // the same documents must not be indexed a second time under another form.
    const QString directory = QDir(std::get<QStringList>(parsed).first()).absolutePath();
    bool numeric = true;
    // Without --workers the count is 0 and `numeric` keeps its initial true, so the check below
    // passes. An explicit 0 is handed on just the same. "abc" and "2.5" clear `numeric`, and -1 is
    // caught by the range test.
    const int worker_count = parser.isSet(workers) ? parser.value(workers).toInt(&numeric) : 0;
    if (!numeric || worker_count < 0)
        return usage_error(QStringLiteral("--workers takes a whole number"));
    const std::optional<ConverterKind> converter = chosen_converter(parser);
    if (!converter)
        return usage_error(QStringLiteral("--converter takes builtin or pandoc"));
    // isDir() is false for a missing path and for a plain file alike, so both end with this
    // message.
    if (!QFileInfo(directory).isDir())
        return failure(QStringLiteral("Directory not found: %1").arg(directory));
    // Pandoc is checked only when it was asked for, so the built-in converter does not depend on
    // its being installed.
    if (*converter == ConverterKind::pandoc) {
        const PandocCheck pandoc = check_pandoc();
        if (!pandoc.ok)
            return failure(pandoc.message);
    }
    // Must come before run_index_update, which is then left to build a new store in the same
    // folder. When the folder holds no store, --rebuild has nothing to move and the run is an
    // ordinary update.
    if (parser.isSet(rebuild) && DocumentDatabase::exists_in(directory))
        print_line(QStringLiteral("Moved the old store aside to %1")
                       .arg(QDir::toNativeSeparators(DocumentDatabase::move_aside(directory))));

    // On a terminal the document being converted shows in one line that
    // rewrites itself, and the lines printed are the problems and the
    // outcome; piped output keeps a line per document.
    std::optional<TerminalProgress> progress;
    // Left empty when no terminal line is available. The callback tests `progress` to choose
    // between the rewritten line and one printed line per message.
    if (TerminalProgress::available())
        progress.emplace(QStringLiteral("Updating"), QStringLiteral("documents"));
    // Starts out as failure, so an update that ends without sending db_complete is not reported as
    // a success.
    int exit_code = kExitFailure;
    // The callback holds references to `progress` and `exit_code`, and `exit_code` is read as soon
    // as this call returns. The last message must therefore have been delivered by then.
    run_index_update(
        directory,
        [&](const UpdateMessage& message) {
            if (progress && message.kind == QLatin1String("progress")) {
                // A message with a total moves the counter. One without a total has only its text
                // to show, so it is printed as a line of its own.
                if (message.total > 0)
                    progress->show(message.done, message.total);
                else
                    console_line(message.text); // above the progress line
                return;
            }
            // The progress line has to go before anything else is printed, or the new text would
            // mix with what is left of it.
            if (progress)
                progress->clear();
            if (message.kind == QLatin1String("db_error")) {
                exit_code = failure(QStringLiteral("Database update failed: ") + message.text);
                return;
            }
            print_line(message.text);
            // Other kinds are only printed. Just db_complete, here, and db_error, above, settle
            // the exit code.
            if (message.kind != QLatin1String("db_complete"))
                return;
            exit_code = message.skipped > 0 ? kExitSkipped : 0;
            // The ending depends on the count: 1 gives "1 document or folder could not be read", 3
            // gives "3 documents or folders could not be read". The folder is filled in by the
            // same arg call, so a percent sign in its name is not taken for a placeholder.
            if (message.skipped > 0)
                print_line(QStringLiteral("%1 not be read; 'tolvaris-cli status --health %2' "
                                          "lists the documents and why")
                               .arg(message.skipped == 1
                                        ? QStringLiteral("1 document or folder could")
                                        : QStringLiteral("%1 documents or folders could")
                                              .arg(message.skipped),
                                    printable_text(directory)));
        },
        nullptr, worker_count, *converter);
    // A run that never reached db_complete still holds kExitFailure and is passed over here, so
    // older cards are not touched after an update that did not finish.
    if (exit_code != kExitFailure)
        count_older_read_words(directory);
    return exit_code;
}

int run_convert(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Prints the pandoc markdown of FILE.docx, outline levels repaired."));
    parser.addOption(converter_option());
    const auto parsed = parse(parser, QStringLiteral("convert"), args, QStringLiteral("FILE.docx"),
                              QStringLiteral("the document to convert"));
    if (const int* code = std::get_if<int>(&parsed))
        return *code;
    const std::optional<ConverterKind> converter = chosen_converter(parser);
    if (!converter)
        return usage_error(QStringLiteral("--converter takes builtin or pandoc"));
    const QString path = std::get<QStringList>(parsed).first();
    if (!QFileInfo(path).isFile())
        return failure(QStringLiteral("File not found: %1").arg(path));
    // The converter has to be set before _extract_markdown is called, since the path is all that
    // call is given.
    IndexBuilder engine;
    engine.converter = *converter;
    const std::optional<QString> markdown = engine._extract_markdown(path);
    if (!markdown)
        return failure(conversion_failure(*converter, path));
    const QByteArray bytes = markdown->toUtf8();
    // Written by length as UTF-8 and without print_line, so the command adds no heading or closing
    // line end of its own and the output can be redirected into a .md file, which `cards` accepts.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
    return 0;
}

// Both kinds of input end up in one markdown string: a .docx is converted first, another file is
// taken as markdown already. Extraction and printing are then the same for both, so the cards of a
// saved conversion can be compared with those of its document.
int run_cards(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Lists the cards of a .docx document or of its pandoc markdown."));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("print JSON"));
    parser.addOption(json);
    parser.addOption(converter_option());
    const auto parsed = parse(parser, QStringLiteral("cards"), args, QStringLiteral("FILE"),
                              QStringLiteral("a .docx document or a .md file"));
    if (const int* code = std::get_if<int>(&parsed))
        return *code;
    const std::optional<ConverterKind> converter = chosen_converter(parser);
    if (!converter)
        return usage_error(QStringLiteral("--converter takes builtin or pandoc"));
    const QString path = std::get<QStringList>(parsed).first();
    if (!QFileInfo(path).isFile())
        return failure(QStringLiteral("File not found: %1").arg(path));
    // Comes before the conversion and extraction, because text written to standard output earlier
    // would stand in front of the JSON and make it unreadable to a parser.
    if (parser.isSet(json))
        reserve_stdout_for_json();
    IndexBuilder engine;
    engine.converter = *converter;
    QString markdown;
    // Only the ending of the name decides, with case ignored: "A.DOCX" is converted, "a.txt" is
    // read as markdown. For the latter --converter is still checked for a valid name but is not
    // used.
    if (path.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive)) {
        const std::optional<QString> converted = engine._extract_markdown(path);
        if (!converted)
            return failure(conversion_failure(*converter, path));
        markdown = *converted;
    } else {
        QFile file(path);
        // Text mode: markdown saved on Windows ends its lines with CR LF,
        // and a CR left in would end up inside citations and sections.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return failure(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        // fromUtf8 does not fail on bytes that are not UTF-8. It puts replacement characters in
        // their place, so such a file still yields text and goes on to extraction.
        markdown = QString::fromUtf8(file.readAll());
    }
    const QList<ExtractedCard> cards = engine.extract_cards(markdown);
    if (parser.isSet(json)) {
        // A document without cards gives an empty array and exit code 0. Finding nothing is not
        // treated as a failure here, and the text form likewise ends with "0 cards".
        Json list = Json::array();
        for (const ExtractedCard& card : cards)
            list.push_back(card_json(card));
        print_json(list);
    } else {
        print_cards(cards);
    }
    return 0;
}

} // namespace tolvaris::cli

// tolvaris-cli debug HELPER TEXT: runs one pure text helper and prints its
// result as one JSON value.

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "model/card.h"
#include "model/markdown_text.h"
#include "model/span_parser.h"
#include "model/year_parse.h"

#include <QCommandLineParser>

namespace tolvaris::cli {

namespace {

// Text in which no year is found gives JSON null, so the command still prints one JSON value and a
// caller can tell "no year" from a number.
Json year_json(const QString& text) {
    const std::optional<int> year = parse_citation_year(text);
    return year ? Json(*year) : Json(nullptr);
}

Json spans_json(const QString& text) {
    Json spans = Json::array();
    for (const Span& span : MarkdownSpanParser(text).parse()) {
        Json formats = Json::array();
        for (const QString& name : span.formats.names())
            formats.push_back(to_std(name));
        spans.push_back(Json{{"text", to_std(span.text)}, {"formats", formats}});
    }
    return spans;
}

// The function is a plain pointer, so a helper must be a free function or a lambda that captures
// nothing.
struct Helper {
    const char* name;
    Json (*run)(const QString& text);
};

// run_debug looks helpers up here by name. A new row also needs its name added to the "helper"
// help text in run_debug, which is written out by hand.
const Helper kHelpers[] = {
    {"year", year_json},
    {"spans", spans_json},
    {"strip", [](const QString& text) { return Json(to_std(strip_markdown_formatting(text))); }},
    {"fingerprint", [](const QString& text) { return Json(to_std(content_fingerprint(text))); }},
    {"query", run_debug_query},
};

} // namespace

int run_debug(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs one pure helper on TEXT."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("helper"),
                                 QStringLiteral("year, spans, strip, fingerprint or query"));
    parser.addPositionalArgument(QStringLiteral("text"), QStringLiteral("the input text"));
    // QCommandLineParser takes the first list entry as the program name and skips it. Without the
    // one put in front here, the helper name would be lost.
    if (!parser.parse(QStringList{QStringLiteral("tolvaris-cli debug")} + args))
        return usage_error(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        print_command_help(parser, QStringLiteral("debug"));
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usage_error(QStringLiteral("debug: missing helper name"));
    for (const Helper& helper : kHelpers) {
        if (positional.at(0) != QLatin1String(helper.name))
            continue;
        // Checked only after the name has matched, so an unknown helper is reported as such
        // whatever follows it. TEXT must be one argument: `year Smith 2019` has three positionals
        // and is refused, while `year "Smith 2019"` has two and runs.
        if (positional.size() != 2)
            return usage_error(QStringLiteral("debug %1: expected exactly one TEXT argument")
                                   .arg(positional.at(0)));
        print_json(helper.run(positional.at(1)));
        return 0;
    }
    return usage_error(QStringLiteral("debug: unknown helper '%1'").arg(positional.at(0)));
}

} // namespace tolvaris::cli

// tolvaris-cli search DIR TEXT: card or block search over a local store, with
// the window's defaults (cards, "UL Only", duplicates hidden, relevance).
// tolvaris-cli debug query TEXT: how a search-box text parses.

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/result_text.h"
#include "model/markdown_text.h"
#include "search/card_search.h"
#include "search/search_query.h"
#include "search/search_results.h"
#include "store/document_database.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <string>
#include <string_view>

namespace tolvaris::cli {

namespace {

struct SearchOptions {
    QString directory;
    QString box_text;
    bool blocks = false;
    bool emphasized_only = true;
    bool hide_duplicates = true;
    SortMode sort_mode = SortMode::Relevance;
    QString filter;
    bool json = false;
};

void print_result(BufferedOutput& out, int position, const SearchResult& r) {
    out.line(result_text(position, r, r.collection));
}

void add_search_options(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Searches the card store of DIR. TEXT is the search-box text: segments "
                       "separated by ';', a segment with spaces is a phrase. Put '--' before a "
                       "TEXT that begins with '-'."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("blocks"), QStringLiteral("Search pocket, hat and block headings.")},
        {QStringLiteral("all-text"),
         QStringLiteral("Search tag, citation and body instead of tag and emphasized text.")},
        {QStringLiteral("show-duplicates"), QStringLiteral("Keep cards with equal content apart.")},
        {QStringLiteral("sort"), QStringLiteral("relevance (default), frequency or date."),
         QStringLiteral("MODE"), QStringLiteral("relevance")},
        {QStringLiteral("filter"),
         QStringLiteral("Keep documents whose file name holds every word."),
         QStringLiteral("TEXT")},
        {QStringLiteral("json"), QStringLiteral("Print the results as JSON.")},
    });
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("the store directory"));
    parser.addPositionalArgument(QStringLiteral("TEXT"), QStringLiteral("the search-box text"));
}

// Parses the command line; returns an exit code when the command ends here.
std::optional<int> parse_search_options(const QStringList& args, SearchOptions& options) {
    QCommandLineParser parser;
    add_search_options(parser);
    if (!parser.parse(QStringList{QStringLiteral("tolvaris-cli search")} + args))
        return usage_error(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        print_command_help(parser, QStringLiteral("search"));
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2)
        return usage_error(QStringLiteral("search: expected DIR and one TEXT (quote a text with "
                                          "spaces)"));
    options.directory = positional.at(0);
    options.box_text = positional.at(1);
    options.blocks = parser.isSet(QStringLiteral("blocks"));
    options.emphasized_only = !parser.isSet(QStringLiteral("all-text"));
    options.hide_duplicates = !parser.isSet(QStringLiteral("show-duplicates"));
    options.json = parser.isSet(QStringLiteral("json"));
    options.filter = parser.value(QStringLiteral("filter"));
    const std::optional<SortMode> mode = sort_mode_from_name(parser.value(QStringLiteral("sort")));
    if (!mode)
        return usage_error(QStringLiteral("search: --sort takes relevance, frequency or date, "
                                          "not '%1'")
                               .arg(parser.value(QStringLiteral("sort"))));
    options.sort_mode = *mode;
    return std::nullopt;
}

// The results of a search, in the order to show them, each built when it is
// printed: a broad card search holds its hits compactly and never all of
// its results at once.
class ResultSource {
public:
    ResultSource(const DocumentDatabase& db, const SearchQuery& query,
                 const SearchOptions& options) {
        if (options.blocks) {
            QList<SearchResult> results =
                hit_rows_to_results(search_blocks(db, options.box_text.trimmed()));
            sort_results_inplace(results, options.sort_mode);
            blocks_ = apply_file_filter(results, options.filter, options.sort_mode);
            return;
        }
        hits_ =
            find_card_hits(db, query, false, options.emphasized_only, {}, options.hide_duplicates);
        order_ = card_result_order(hits_, options.sort_mode, options.filter);
        cards_ = true;
    }

    [[nodiscard]] qsizetype size() const {
        return cards_ ? static_cast<qsizetype>(order_.size()) : blocks_.size();
    }
    [[nodiscard]] SearchResult at(qsizetype idx) const {
        return cards_ ? hits_.result(order_[static_cast<size_t>(idx)]) : blocks_.at(idx);
    }

private:
    bool cards_ = false;
    CardHits hits_;
    std::vector<qsizetype> order_;
    QList<SearchResult> blocks_;
};

// The results as one JSON array, written element by element: the same text
// as dumping the whole array at once, without holding it all as JSON values.
void print_results_json(BufferedOutput& out, const ResultSource& results) {
    if (results.size() == 0) {
        out.raw("[]\n");
        return;
    }
    out.raw("[\n");
    for (qsizetype idx = 0; idx < results.size(); ++idx) {
        const std::string element =
            result_json(results.at(idx)).dump(2, ' ', false, Json::error_handler_t::replace);
        // Strings are escaped, so every line break is the dump's own.
        size_t start = 0;
        while (start <= element.size()) {
            const size_t end = std::min(element.find('\n', start), element.size());
            out.raw("  ");
            out.raw(std::string_view(element).substr(start, end - start));
            start = end + 1;
            if (start <= element.size())
                out.raw("\n");
        }
        out.raw(idx + 1 < results.size() ? ",\n" : "\n");
    }
    out.raw("]\n");
}

void print_results(const ResultSource& results, const SearchOptions& options) {
    BufferedOutput out;
    if (options.json) {
        print_results_json(out, results);
        return;
    }
    for (qsizetype idx = 0; idx < results.size(); ++idx)
        print_result(out, static_cast<int>(idx + 1), results.at(idx));
    const QString what = options.blocks ? QStringLiteral("block card") : QStringLiteral("card");
    out.line(results.size() == 0 ? QStringLiteral("No matching %1s found.").arg(what)
                                 : QStringLiteral("%1 %2%3")
                                       .arg(results.size())
                                       .arg(what)
                                       .arg(results.size() == 1 ? QString() : QStringLiteral("s")));
}

} // namespace

int run_search(const QStringList& args) {
    SearchOptions options;
    if (const std::optional<int> exit_code = parse_search_options(args, options))
        return *exit_code;
    if (options.json)
        reserve_stdout_for_json();
    const QString query_text = join_search_box_text(options.box_text);
    if (query_text.isEmpty())
        return usage_error(QStringLiteral("Please enter a search term."));
    const SearchQuery query(query_text);
    if (query.too_many_terms())
        return usage_error(QStringLiteral("Too many search terms: at most %1 different terms "
                                          "are searched at once.")
                               .arg(SearchQuery::MAX_TERMS));
    if (query.is_empty())
        return usage_error(QStringLiteral("Could not parse search terms."));
    const DocumentDatabase db = open_store_for_reading(options.directory);
    const ResultSource results(db, query, options);
    // The searches answer a store error with no results; nothing found is
    // then told apart from an index that cannot answer.
    if (results.size() == 0) {
        const bool emphasized = options.emphasized_only && !options.blocks;
        if (const std::optional<QString> damage =
                db.probe_full_text(query.to_fts_expression(emphasized)))
            return failure(
                QStringLiteral("The full-text index of %1 is damaged (%2); "
                               "'tolvaris-cli update %3' rebuilds it")
                    .arg(QDir::toNativeSeparators(db.db_path()), *damage, options.directory));
    }
    print_results(results, options);
    return 0;
}

Json run_debug_query(const QString& box_text) {
    const QString query_text = join_search_box_text(box_text);
    const SearchQuery query(query_text);
    Json groups = Json::array();
    for (const QStringList& group : query.or_groups())
        groups.push_back(string_list_json(group));
    return Json{{"query_text", to_std(query_text)},
                {"or_groups", groups},
                {"all_terms", string_list_json(query.all_terms())},
                {"is_empty", query.is_empty()},
                {"fts_expression", to_std(query.to_fts_expression(false))},
                {"fts_expression_emphasized", to_std(query.to_fts_expression(true))}};
}

} // namespace tolvaris::cli

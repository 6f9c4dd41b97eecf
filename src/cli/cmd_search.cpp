// tolvaris-cli search DIR TEXT: card or block search over a local store, with
// the window's defaults (cards, "UL Only", duplicates hidden, relevance).
// tolvaris-cli debug query TEXT: how a search-box text parses.

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/result_text.h"
#include "cli/search_options.h"
#include "model/diagnostics.h"
#include "model/markdown_text.h"
#include "model/read_time.h"
#include "search/card_search.h"
#include "search/search_query.h"
#include "search/search_results.h"
#include "store/document_database.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <QUtf8StringView>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace tolvaris::cli {

namespace {

struct SearchOptions {
    QString directory;
    QString box_text;
    SearchRequest request;
    bool json = false;
    int words_per_minute = kDefaultWordsPerMinute;
};

void print_result(BufferedOutput& out, int position, const SearchResult& r, int words_per_minute) {
    out.line(result_text(position, r, r.collection, words_per_minute));
}

// Appends UTF-8 from the store as it stands. Bytes that are no valid UTF-8,
// and a leading byte-order mark (which QString drops), go through QString
// first, which changes them exactly as the general result text does.
void append_store_text(std::string& out, std::string_view bytes) {
    if (!bytes.starts_with("\xEF\xBB\xBF") &&
        QUtf8StringView(bytes.data(), static_cast<qsizetype>(bytes.size())).isValidUtf8()) {
        out.append(bytes);
        return;
    }
    const QByteArray cleaned =
        QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toUtf8();
    out.append(cleaned.constData(), static_cast<size_t>(cleaned.size()));
}

void append_text(std::string& out, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    out.append(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The text lines of card hits, the same bytes as result_text() gives for
// their results, written straight from the compact hits: a broad search
// prints tens of thousands, and building a SearchResult for each and
// formatting it through QString cost as much as the search itself. What
// many hits share (a place's document and headings, a list of found terms)
// is converted once.
class CardHitText {
public:
    CardHitText(const CardHits& hits, int words_per_minute)
        : hits_(hits), words_per_minute_(words_per_minute) {}

    void write(BufferedOutput& out, int position, const CardHits::Hit& hit) {
        text_.clear();
        text_ += '[';
        text_ += std::to_string(position);
        text_ += "] ";
        text_ += place_text(hit);
        text_ += "\n    Tag:   ";
        append_store_text(text_, CardHits::text(hit, CardHits::kTagRaw));
        text_ += "\n    Cite:  ";
        append_text(text_, citation(hit));
        text_ += "\n    Year:  ";
        text_ += hit.citation_year ? std::to_string(*hit.citation_year) : std::string("-");
        text_ += "\n    Read:  ";
        append_text(text_, read_time_line(hit.read_words >= 0 ? std::optional<int>(hit.read_words)
                                                              : std::nullopt,
                                          words_per_minute_));
        text_ += "\n    Terms: ";
        text_ += terms_text(hit);
        text_ += "\n    matches ";
        text_ += std::to_string(hit.match_count);
        text_ += ", frequency ";
        text_ += std::to_string(hit.db_frequency);
        if (hit.duplicate_count > 1) {
            text_ += ", duplicates ";
            text_ += std::to_string(hit.duplicate_count);
            text_ += " (";
            append_text(text_,
                        printable_text(hits_.duplicate_files_of(hit).join(QStringLiteral(", "))));
            text_ += ')';
        }
        text_ += "\n\n";
        out.raw(text_);
    }

private:
    // "Doc.docx  {collection}" and the headings line, once per place.
    const std::string& place_text(const CardHits::Hit& hit) {
        if (hit.place >= places_.size())
            places_.resize(hit.place + 1);
        std::optional<std::string>& cached = places_[hit.place];
        if (!cached) {
            const CardHits::Place& place = hits_.place_of(hit);
            const QString& h3 = place.h3;
            const QString& parent = h3.isEmpty() ? place.h2 : h3;
            QStringList headings;
            for (const QString& heading : {place.h1, place.h2, parent})
                if (!heading.isEmpty() && !headings.contains(heading))
                    headings.append(heading);
            // Names as result_text prints them: escaped.
            QString text = printable_text(hits_.document_of(hit).file_name);
            if (!place.collection.isEmpty())
                text += QStringLiteral("  {") + printable_text(place.collection) + QLatin1Char('}');
            if (!headings.isEmpty())
                text += QStringLiteral("\n    ") + headings.join(QStringLiteral(" > "));
            cached.emplace();
            append_text(*cached, text);
        }
        return *cached;
    }

    const std::string& terms_text(const CardHits::Hit& hit) {
        if (hit.terms >= terms_.size())
            terms_.resize(hit.terms + 1);
        std::optional<std::string>& cached = terms_[hit.terms];
        if (!cached) {
            cached.emplace();
            append_text(*cached, hits_.terms_of(hit).join(QStringLiteral(", ")));
        }
        return *cached;
    }

    static QString citation(const CardHits::Hit& hit) {
        // Only what the short citation reads: a card hit has no section text.
        SearchResult cite;
        const std::string_view md = CardHits::text(hit, CardHits::kCitationMd);
        const std::string_view plain = CardHits::text(hit, CardHits::kCitation);
        cite.citation_md = QString::fromUtf8(md.data(), static_cast<qsizetype>(md.size()));
        cite.citation_text = QString::fromUtf8(plain.data(), static_cast<qsizetype>(plain.size()));
        return short_citation(cite);
    }

    const CardHits& hits_;
    const int words_per_minute_;
    std::vector<std::optional<std::string>> places_;
    std::vector<std::optional<std::string>> terms_;
    std::string text_;
};

void add_search_options(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Searches the card store of DIR. TEXT is the search-box text: segments "
                       "separated by ';', a segment with spaces is a phrase. Put '--' before a "
                       "TEXT that begins with '-'."));
    parser.addHelpOption();
    add_command_options(parser, kSearchOptions);
    add_command_options(parser, kLocalSearchOptions);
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
    options.json = parser.isSet(QStringLiteral("json"));
    if (const std::optional<QString> error =
            read_search_options(parser, QStringLiteral("search"), options.request))
        return usage_error(*error);
    options.request.heading_words = options.box_text.trimmed();
    const std::optional<int> rate = parse_words_per_minute(parser.value(QStringLiteral("wpm")));
    if (!rate)
        return usage_error(
            QStringLiteral("search: --wpm takes a whole number from %1 to %2, not '%3'")
                .arg(kMinWordsPerMinute)
                .arg(kMaxWordsPerMinute)
                .arg(parser.value(QStringLiteral("wpm"))));
    options.words_per_minute = *rate;
    return std::nullopt;
}

// The results of a search, in the order to show them, each built when it is
// printed: a broad card search holds its hits compactly and never all of
// its results at once.
class ResultSource {
public:
    ResultSource(const DocumentDatabase& db, const SearchRequest& request) {
        if (request.blocks()) {
            QList<SearchResult> results = hit_rows_to_results(search_blocks(db, request));
            sort_results_inplace(results, request.sort);
            blocks_ = apply_file_filter(results, request.file_filter, request.sort);
            return;
        }
        hits_ = find_card_hits(db, request);
        order_ = card_result_order(hits_, request.sort, request.file_filter);
        cards_ = true;
    }

    [[nodiscard]] qsizetype size() const {
        return cards_ ? static_cast<qsizetype>(order_.size()) : blocks_.size();
    }
    [[nodiscard]] SearchResult at(qsizetype idx) const {
        return cards_ ? hits_.result(order_[static_cast<size_t>(idx)]) : blocks_.at(idx);
    }

    // The text lines of every result, in order.
    void print_text(BufferedOutput& out, int words_per_minute) const {
        if (!cards_) {
            for (qsizetype idx = 0; idx < blocks_.size(); ++idx)
                print_result(out, static_cast<int>(idx + 1), blocks_.at(idx), words_per_minute);
            return;
        }
        CardHitText writer(hits_, words_per_minute);
        for (size_t idx = 0; idx < order_.size(); ++idx)
            writer.write(out, static_cast<int>(idx + 1),
                         hits_.hit(static_cast<qsizetype>(order_[idx])));
    }

private:
    bool cards_ = false;
    CardHits hits_;
    std::vector<qsizetype> order_;
    QList<SearchResult> blocks_;
};

// The results as one JSON array, written element by element: the same text
// as dumping the whole array at once, without holding it all as JSON values.
void print_results_json(BufferedOutput& out, const ResultSource& results, int words_per_minute) {
    if (results.size() == 0) {
        out.raw("[]\n");
        return;
    }
    out.raw("[\n");
    for (qsizetype idx = 0; idx < results.size(); ++idx) {
        const std::string element = result_json(results.at(idx), words_per_minute)
                                        .dump(2, ' ', false, Json::error_handler_t::replace);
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
        print_results_json(out, results, options.words_per_minute);
        return;
    }
    results.print_text(out, options.words_per_minute);
    const QString what =
        options.request.blocks() ? QStringLiteral("block card") : QStringLiteral("card");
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
                               .arg(SearchQuery::kMaxTerms));
    if (query.is_empty())
        return usage_error(QStringLiteral("Could not parse search terms."));
    const DocumentDatabase db = open_store_for_reading(options.directory);
    options.request.query = query_text;
    const ResultSource results(db, options.request);
    // The searches answer a store error with no results; nothing found is
    // then told apart from an index that cannot answer.
    if (results.size() == 0) {
        const bool emphasized = options.request.emphasized_only && !options.request.blocks();
        if (const std::optional<QString> damage =
                db.probe_full_text(query.to_fts_expression(emphasized))) {
            db.request_full_text_check(*damage);
            return failure(
                QStringLiteral("The full-text index of %1 is damaged (%2); "
                               "'tolvaris-cli update %3' rebuilds it")
                    .arg(QDir::toNativeSeparators(db.db_path()), *damage, options.directory));
        }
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

// Server search on the client side: the request, the reading of the slim rows
// into SearchResult records, and the prefetch of the top cards.

#include "client/server_client.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace tolvaris {

namespace {

// The row must be a JSON object. A member that is missing or not a string reads as empty text, so
// one odd member does not throw and cost the whole search its results.
QString text_of(const ClientJson& row, const char* key) {
    const auto it = row.find(key);
    if (it == row.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

// The fallback stands in for a missing or non-numeric member. A fraction is accepted and cut by
// the conversion, so 12.7 gives 12, while a number sent as text ("12") counts as absent.
qint64 integer_of(const ClientJson& row, const char* key, qint64 fallback) {
    const auto it = row.find(key);
    if (it == row.end() || !it->is_number())
        return fallback;
    return it->get<qint64>();
}

// Items that are not strings are skipped one by one: ["war", 5, "peace"] gives "war" and "peace",
// so the list can be shorter than the array.
QStringList text_list_of(const ClientJson& row, const char* key) {
    QStringList list;
    const auto it = row.find(key);
    if (it == row.end() || !it->is_array())
        return list;
    for (const ClientJson& item : *it)
        if (item.is_string())
            list.append(QString::fromStdString(item.get<std::string>()));
    return list;
}

QString parent_folder(const QString& path) {
    if (path.isEmpty())
        return {};
    // Both separators are tried because the path comes from the server, whose system may differ
    // from this one; the later of the two positions wins. "a/b.docx" gives "a", and "b.docx", with
    // no separator (-1), gives ".".
    const qsizetype cut =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? QStringLiteral(".") : path.left(cut);
}

QString last_component(const QString& path) {
    // Without a separator the position is -1, so mid(0) returns the whole path.
    const qsizetype cut =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// Maps one slim row to a record. The section text is not set here; _prefetch_top_cards fills it
// for the top cards.
SearchResult result_from_server_row(const ClientJson& row) {
    SearchResult result;
    result.file_path = text_of(row, "file_path");
    result.directory = parent_folder(result.file_path);
    result.file_name = text_of(row, "file_name");
    if (result.file_name.isEmpty())
        result.file_name = last_component(result.file_path);
    result.raw_header = text_of(row, "h4_header_raw");
    result.header_text = text_of(row, "h4_header_md");
    result.matched_text = result.header_text;
    result.display_header = result.header_text;
    const QString h3 = text_of(row, "h3_header");
    result.h2_header = text_of(row, "h2_header");
    // The nearest heading above the card is its parent: the h3 if there is one, otherwise the h2.
    result.parent_header = h3.isEmpty() ? result.h2_header : h3;
    result.h1_header = text_of(row, "h1_header");
    result.citation_text = text_of(row, "citation_text");
    result.citation_md = text_of(row, "citation_md");
    // The year stays unset when the server gives none, which is different from year 0:
    // prefetch_picks sorts undated cards after dated ones.
    const auto year = row.find("citation_year");
    if (year != row.end() && year->is_number())
        result.citation_year = year->get<int>();
    // Absent from servers that do not count the words read aloud.
    const auto read_words = row.find("read_words");
    if (read_words != row.end() && read_words->is_number_integer())
        result.read_words = read_words->get<int>();
    result.card_id = integer_of(row, "id", 0);
    result.server_db_path = text_of(row, "_db_path");
    result.collection = text_of(row, "collection");
    if (result.collection.isEmpty())
        result.collection = text_of(row, "_collection");
    result.fingerprint = text_of(row, "fingerprint");
    result.matched_terms = text_list_of(row, "matched_terms");
    result.match_count = static_cast<int>(integer_of(row, "match_count", 0));
    // A missing, zero or negative frequency becomes 1, since the card itself is one occurrence.
    const qint64 frequency = integer_of(row, "db_frequency", 1);
    result.db_frequency = frequency <= 0 ? 1 : static_cast<int>(frequency);
    result.header_level = 4;
    result.parent_level = 3;
    return result;
}

// The list is taken by value, so each ordering starts from the server's order. The stable sort
// keeps that order among equal cards, which makes the cut at ten predictable.
template <typename Less>
QList<const SearchResult*> top_ten(QList<const SearchResult*> list, Less less) {
    std::stable_sort(list.begin(), list.end(), less);
    if (list.size() > 10)
        list.resize(10);
    return list;
}

} // namespace

ClientJson search_request_json(const SearchRequest& request) {
    ClientJson db_paths = ClientJson::array();
    for (const QString& path : request.db_paths)
        db_paths.push_back(path.toStdString());
    // The nested braces become a JSON object because each inner pair starts with a string.
    // "collections" is sent empty every time; the choice of databases travels in "db_paths".
    return ClientJson{
        {"query", request.query.toStdString()},
        {"collections", ClientJson::array()},
        {"db_paths", std::move(db_paths)},
        {"emph_only", request.emphasized_only},
        {"hide_dupes", request.hide_duplicates},
        {"sort_mode", sort_mode_name(request.sort).toStdString()},
        {"case_sensitive", request.case_sensitive},
        {"max_results", request.max_results},
        {"scope", request.blocks() ? "blocks" : "cards"},
    };
}

// Works in two passes: the first filters and folds rows in the server's order, so the first row of
// a fingerprint is the one kept; the second corrects the frequencies, which needs the final
// counts.
QList<SearchResult> server_rows_to_results(const ClientJson& rows, bool hide_dupes) {
    QList<SearchResult> results;
    if (!rows.is_array())
        return results;
    QSet<QPair<QString, QString>> seen;
    QHash<QString, qsizetype> first_of_fingerprint;
    for (const ClientJson& row : rows) {
        if (!row.is_object())
            continue;
        const auto terms = row.find("matched_terms");
        if (terms == row.end() || !terms->is_array() || terms->empty())
            continue;
        // The pair is tested before the fingerprint, so a row repeated for the same file and tag
        // is dropped without adding to the duplicate count.
        const QPair<QString, QString> key{text_of(row, "file_path"), text_of(row, "h4_header_raw")};
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const QString fingerprint = text_of(row, "fingerprint");
        // A row without a fingerprint is never folded; otherwise unrelated cards lacking one would
        // collapse into a single result.
        if (hide_dupes && !fingerprint.isEmpty()) {
            const auto first = first_of_fingerprint.constFind(fingerprint);
            if (first != first_of_fingerprint.constEnd()) {
                // The hash holds an index and not a pointer, because appending to the results may
                // move them.
                SearchResult& kept = results[*first];
                kept.duplicate_count += 1;
                QString name = text_of(row, "file_name");
                if (name.isEmpty())
                    name = last_component(key.first);
                kept.duplicate_files.append(name);
                continue;
            }
            // The current size is the index the row receives from the append below, so nothing may
            // be appended in between.
            first_of_fingerprint.insert(fingerprint, results.size());
        }
        results.append(result_from_server_row(row));
    }
    if (hide_dupes) {
        for (SearchResult& result : results)
            result.db_frequency = std::max(result.db_frequency, result.duplicate_count);
    } else {
        // Nothing was folded here, so the kept results are counted per fingerprint. The larger
        // value wins: a server frequency of 5 stays 5 when 2 results share the fingerprint, and a
        // frequency of 1 becomes 2.
        QHash<QString, int> counts;
        for (const SearchResult& result : results)
            if (!result.fingerprint.isEmpty())
                counts[result.fingerprint] += 1;
        for (SearchResult& result : results)
            if (!result.fingerprint.isEmpty())
                result.db_frequency =
                    std::max(result.db_frequency, counts.value(result.fingerprint));
    }
    return results;
}

QList<CardKey> prefetch_picks(const QList<SearchResult>& results) {
    // Sorting pointers avoids copying whole results three times. They point into the caller's
    // list, which must stay unchanged until the picks are made.
    QList<const SearchResult*> all;
    all.reserve(results.size());
    for (const SearchResult& result : results)
        all.append(&result);
    const QList<const SearchResult*> by_relevance =
        top_ten(all, [](const SearchResult* a, const SearchResult* b) {
            return a->match_count > b->match_count;
        });
    const QList<const SearchResult*> by_frequency =
        top_ten(all, [](const SearchResult* a, const SearchResult* b) {
            return a->db_frequency > b->db_frequency;
        });
    const QList<const SearchResult*> by_date =
        top_ten(all, [](const SearchResult* a, const SearchResult* b) {
            // Dated cards come before undated ones; the year is compared only when both cards have
            // one or both lack one.
            if (a->citation_year.has_value() != b->citation_year.has_value())
                return a->citation_year.has_value();
            return a->citation_year.value_or(0) > b->citation_year.value_or(0);
        });
    QList<CardKey> picks;
    QSet<CardKey> seen;
    for (const QList<const SearchResult*>* pick : {&by_relevance, &by_frequency, &by_date}) {
        for (const SearchResult* result : *pick) {
            // A card leading in several orderings is taken once, at its first place, so the picks
            // number between 0 and 30.
            const CardKey key{result->server_db_path, result->card_id};
            if (key.first.isEmpty() || key.second == 0 || seen.contains(key))
                continue;
            seen.insert(key);
            picks.append(key);
        }
    }
    return picks;
}

void ServerClient::_prefetch_top_cards(QList<SearchResult>& results) {
    if (!server_connected() || results.isEmpty())
        return;
    const QList<CardKey> picks = prefetch_picks(results);
    if (picks.isEmpty())
        return;
    // A failed fetch gives an empty map, so the loop below changes nothing and the search still
    // succeeds without the texts.
    const std::map<CardKey, QString> texts = _fetch_cards_server(picks);
    const QSet<CardKey> picked(picks.cbegin(), picks.cend());
    // All results are visited, not just the top ones, so two results with the same key both get
    // the text. Text already present is kept.
    for (SearchResult& result : results) {
        const CardKey key{result.server_db_path, result.card_id};
        if (!result.full_section_text.isEmpty() || !picked.contains(key))
            continue;
        const auto text = texts.find(key);
        if (text != texts.end())
            result.full_section_text = text->second;
    }
}

ServerSearchOutcome ServerClient::_perform_search_server(const SearchRequest& request) {
    ServerSearchOutcome outcome;
    try {
        const ApiReply reply = _api_request(QStringLiteral("/api/search"), QStringLiteral("POST"),
                                            search_request_json(request));
        // The pointer refers into the reply, which outlives its use here. A reply without
        // "results" counts as a successful search with no hits.
        const ClientJson* rows = nullptr;
        if (reply.body.is_object()) {
            const auto it = reply.body.find("results");
            if (it != reply.body.end())
                rows = &*it;
        }
        outcome.results =
            rows ? server_rows_to_results(*rows, request.hide_duplicates) : QList<SearchResult>();
        _prefetch_top_cards(outcome.results);
        // Set last, so an exception from the request, the reading of rows or the prefetch leaves
        // it false.
        outcome.ok = true;
    } catch (const std::exception& error) {
        // A 401 means the server no longer accepts the token, so the flag is cleared before the
        // caller sees the outcome.
        if (const auto* http = dynamic_cast<const HttpError*>(&error);
            http && http->status_code() == 401) {
            set_server_connected(false);
            outcome.session_expired = true;
        }
        outcome.unreachable = dynamic_cast<const NetworkError*>(&error) != nullptr;
        // The exception may come after the rows were stored, and a failed outcome must carry no
        // results.
        outcome.results.clear();
        outcome.error = search_failure_message(error);
    }
    return outcome;
}

} // namespace tolvaris

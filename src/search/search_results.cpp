#include "search/search_results.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <tuple>
#include <utility>

namespace tolvaris {

namespace {

SearchResult result_from_row(const HitRow& row) {
    SearchResult result;
    result.file_path = row.file_path;
    result.file_name = row.file_name;
    result.directory = directory_of(row.file_path);
    result.header_level = 4;
    result.header_text = row.h4_md;
    result.parent_header = row.h3.isEmpty() ? row.h2 : row.h3;
    result.parent_level = 3;
    result.h1_header = row.h1;
    result.h2_header = row.h2;
    result.citation_text = row.citation;
    result.matched_text = row.h4_md;
    result.line_number = row.id;
    result.display_header = row.h4_md;
    result.raw_header = row.h4_raw;
    result.matched_terms = row.matched_terms;
    result.match_count = row.match_count;
    result.collection = row.collection;
    result.fingerprint = row.fingerprint;
    result.duplicate_count = row.duplicate_count;
    result.duplicate_files = row.duplicate_files;
    result.db_frequency = row.db_frequency;
    result.citation_md = row.citation_md;
    result.citation_year = row.citation_year;
    return result;
}

// Keys compared highest first; a result without a year ranks below every year.
std::pair<int, int> relevance_key(const SearchResult& r) {
    return {r.match_count, r.db_frequency};
}
std::pair<int, int> frequency_key(const SearchResult& r) {
    return {r.db_frequency, r.match_count};
}
std::tuple<bool, int, int> date_key(const SearchResult& r) {
    return {r.citation_year.has_value(), r.citation_year.value_or(0), r.match_count};
}

template <typename KeyFn> void stable_sort_desc(QList<SearchResult>& results, KeyFn key) {
    std::stable_sort(
        results.begin(), results.end(),
        [&key](const SearchResult& a, const SearchResult& b) { return key(a) > key(b); });
}

} // namespace

QString directory_of(const QString& file_path) {
    const qsizetype cut =
        std::max(file_path.lastIndexOf(QLatin1Char('/')), file_path.lastIndexOf(QLatin1Char('\\')));
    if (cut < 0)
        return QStringLiteral(".");
    if (cut == 0)
        return file_path.left(1); // a document at the root of the file system
    return file_path.left(cut);
}

QList<SearchResult> hit_rows_to_results(const QList<HitRow>& rows) {
    QList<SearchResult> results;
    results.reserve(rows.size());
    QSet<std::pair<QString, QString>> seen_tags;
    for (const HitRow& row : rows) {
        const std::pair<QString, QString> key{row.file_path, row.h4_raw};
        if (seen_tags.contains(key))
            continue;
        seen_tags.insert(key);
        results.append(result_from_row(row));
    }
    return results;
}

SortMode sort_mode_from_label(const QString& label) {
    if (label == QLatin1String("Freq"))
        return SortMode::Frequency;
    if (label == QLatin1String("Date"))
        return SortMode::Date;
    return SortMode::Relevance;
}

std::optional<SortMode> sort_mode_from_name(const QString& name) {
    for (const SortMode mode : {SortMode::Relevance, SortMode::Frequency, SortMode::Date})
        if (name == sort_mode_name(mode))
            return mode;
    return std::nullopt;
}

QString sort_mode_name(SortMode mode) {
    switch (mode) {
    case SortMode::Frequency:
        return QStringLiteral("frequency");
    case SortMode::Date:
        return QStringLiteral("date");
    case SortMode::Relevance:
        break;
    }
    return QStringLiteral("relevance");
}

void sort_results_inplace(QList<SearchResult>& results, SortMode mode) {
    switch (mode) {
    case SortMode::Relevance:
        stable_sort_desc(results, relevance_key);
        break;
    case SortMode::Frequency:
        stable_sort_desc(results, frequency_key);
        break;
    case SortMode::Date:
        stable_sort_desc(results, date_key);
        break;
    }
}

QStringList file_filter_words(const QString& filter_text, const QString& hint_text) {
    const QString text = filter_text.trimmed();
    if (!hint_text.isEmpty() && text == hint_text)
        return {};
    QString cleaned = text;
    cleaned.replace(QLatin1Char(';'), QLatin1Char(' '));
    cleaned = cleaned.trimmed().toLower();
    static const QRegularExpression white_space(QStringLiteral("\\s+"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    return cleaned.split(white_space, Qt::SkipEmptyParts);
}

QList<SearchResult> apply_file_filter(const QList<SearchResult>& results,
                                      const QString& filter_text, SortMode mode,
                                      const QString& hint_text) {
    const QStringList words = file_filter_words(filter_text, hint_text);
    if (words.isEmpty())
        return results;
    QList<SearchResult> kept;
    for (const SearchResult& result : results) {
        const QString name = result.file_name.toLower();
        const bool all_found = std::all_of(words.begin(), words.end(),
                                           [&name](const QString& w) { return name.contains(w); });
        if (all_found)
            kept.append(result);
    }
    sort_results_inplace(kept, mode);
    return kept;
}

} // namespace tolvaris

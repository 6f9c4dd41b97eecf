/*
 * Turns one search result into either a JSON object or a block of labelled text lines. Both forms
 * take the reading time from the same word count and rate, and both show an unknown count as
 * missing, not as zero. The text form builds its citation and reading-time lines with the smaller
 * helpers here, which can also be called on their own. Nothing is printed or stored: each function
 * returns a new value made from its arguments.
 */
#include "cli/result_text.h"

#include "model/diagnostics.h"
#include "model/markdown_text.h"

namespace tolvaris::cli {

// Starting from Json::array() makes an empty list come out as [], so readers of the output can
// rely on getting an array.
Json string_list_json(const QStringList& list) {
    Json out = Json::array();
    for (const QString& item : list)
        out.push_back(to_std(item));
    return out;
}

// The keys are what scripts read, so renaming one breaks them; note that "line_number" carries
// card_id. Optional values are tested before they are dereferenced and become null when absent, so
// every key is present in each result.
Json result_json(const SearchResult& r, int words_per_minute) {
    return Json{{"file_path", to_std(r.file_path)},
                {"file_name", to_std(r.file_name)},
                {"directory", to_std(r.directory)},
                {"header_level", r.header_level},
                {"header_text", to_std(r.header_text)},
                {"parent_header", to_std(r.parent_header)},
                {"parent_level", r.parent_level},
                {"h1_header", to_std(r.h1_header)},
                {"h2_header", to_std(r.h2_header)},
                {"citation_text", to_std(r.citation_text)},
                {"matched_text", to_std(r.matched_text)},
                {"line_number", r.card_id},
                {"full_section_text", to_std(r.full_section_text)},
                {"display_header", to_std(r.display_header)},
                {"raw_header", to_std(r.raw_header)},
                {"matched_terms", string_list_json(r.matched_terms)},
                {"match_count", r.match_count},
                {"collection", to_std(r.collection)},
                {"fingerprint", to_std(r.fingerprint)},
                {"duplicate_count", r.duplicate_count},
                {"duplicate_files", string_list_json(r.duplicate_files)},
                {"db_frequency", r.db_frequency},
                {"citation_md", to_std(r.citation_md)},
                {"citation_year", r.citation_year ? Json(*r.citation_year) : Json(nullptr)},
                {"server_db_path", to_std(r.server_db_path)},
                {"read_words", r.read_words ? Json(*r.read_words) : Json(nullptr)},
                {"read_seconds", r.read_words ? Json(read_seconds(*r.read_words, words_per_minute))
                                              : Json(nullptr)}};
}

// The test is for a missing count, not for zero: a known count of 0 words still gives a time and
// its explanation.
QString read_time_line(const std::optional<int>& read_words, int words_per_minute) {
    if (!read_words)
        return QStringLiteral("-");
    return read_time_text(read_seconds(*read_words, words_per_minute)) + QStringLiteral(" (") +
           read_time_tooltip(*read_words, words_per_minute) + QLatin1Char(')');
}

// Bold pieces are trimmed and joined by one space: bold "Smith ", plain "professor at" and bold
// "24" give "Smith 24". Pieces of blanks alone are skipped, as they would leave double spaces.
QString short_citation(const SearchResult& result) {
    QStringList bold;
    for (const CitationPiece& piece : extract_citation_spans(result))
        if (piece.bold && !piece.text.trimmed().isEmpty())
            bold.append(piece.text.trimmed());
    const QString cite = bold.join(QLatin1Char(' ')).trimmed();
    if (cite.isEmpty() && !result.citation_text.isEmpty())
        return result.citation_text.trimmed();
    return cite;
}

QString result_text(int position, const SearchResult& r, const QString& where,
                    int words_per_minute) {
    // A heading is added only if it is not empty and not yet in the list, so h1 "Aff", h2 "Aff"
    // and parent "Solvency" print as "Aff > Solvency".
    QStringList headings;
    for (const QString& heading : {r.h1_header, r.h2_header, r.parent_header})
        if (!heading.isEmpty() && !headings.contains(heading))
            headings.append(heading);
    QString counts =
        QStringLiteral("matches %1, frequency %2").arg(r.match_count).arg(r.db_frequency);
    // A count of 1 adds nothing to the line. The file names are filled in by the last arg(), so a
    // "%1" inside a name stays as it is.
    if (r.duplicate_count > 1)
        counts += QStringLiteral(", duplicates %1 (%2)")
                      .arg(r.duplicate_count)
                      .arg(printable_text(r.duplicate_files.join(QStringLiteral(", "))));
    // Names come from documents and cache files of others: escaped, so none
    // starts a line of its own or turns the line around.
    QString text = QStringLiteral("[%1] %2").arg(position).arg(printable_text(r.file_name));
    if (!where.isEmpty())
        text += QStringLiteral("  {") + printable_text(where) + QLatin1Char('}');
    if (!headings.isEmpty())
        text += QStringLiteral("\n    ") + headings.join(QStringLiteral(" > "));
    text += QStringLiteral("\n    Tag:   ") + r.raw_header;
    text += QStringLiteral("\n    Cite:  ") + short_citation(r);
    text += QStringLiteral("\n    Year:  ") +
            (r.citation_year ? QString::number(*r.citation_year) : QStringLiteral("-"));
    text += QStringLiteral("\n    Read:  ") + read_time_line(r.read_words, words_per_minute);
    text += QStringLiteral("\n    Terms: ") + r.matched_terms.join(QStringLiteral(", "));
    text += QStringLiteral("\n    ") + counts + QLatin1Char('\n');
    return text;
}

} // namespace tolvaris::cli

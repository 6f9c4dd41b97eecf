// The FTS5 expressions of a query: the candidate filter that card search
// hands to the store's index.

#include "search/search_query.h"

namespace tolvaris {

namespace {

// The characters the store's FTS5 tokenizer keeps inside tokens: letters,
// numbers, private-use characters (symbol fonts put their glyphs there) and
// combining accents (which it then removes, so "e" + U+0301 meets "e").
bool is_index_token_char(char32_t code_point) {
    if (QChar::isLetterOrNumber(code_point))
        return true;
    const QChar::Category category = QChar::category(code_point);
    return category == QChar::Other_PrivateUse || category == QChar::Mark_NonSpacing;
}

// A token of accents alone is empty to the index and would match nothing.
bool holds_base_char(const QString& token) {
    for (const uint code_point : token.toUcs4())
        if (QChar::category(static_cast<char32_t>(code_point)) != QChar::Mark_NonSpacing)
            return true;
    return false;
}

// The FTS5 tokenizer splits at every other character, the underscore
// included, so the expression's tokens are cut the same way: a token the index
// never holds would make the expression miss cards the verifier accepts.
QStringList index_tokens(const QString& term) {
    QStringList tokens;
    QString current;
    const auto finish_token = [&tokens, &current] {
        if (holds_base_char(current))
            tokens.append(current);
        current.clear();
    };
    for (const uint code_point : term.toUcs4()) {
        if (is_index_token_char(static_cast<char32_t>(code_point)))
            current += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code_point), 1);
        else if (!current.isEmpty())
            finish_token();
    }
    if (!current.isEmpty())
        finish_token();
    return tokens;
}

QString fts_string(const QString& token) {
    QString quoted = token;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The verified fields as FTS5 columns, in the order card search joins them.
QStringList verified_columns(bool emphasized_only) {
    if (emphasized_only)
        return {QStringLiteral("h4_header_raw"), QStringLiteral("emphasized_text")};
    return {QStringLiteral("h4_header_raw"), QStringLiteral("citation_text"),
            QStringLiteral("body_text")};
}

// Terms with more tokens than this keep the plain AND of their tokens: the
// ways to spread a term over the fields grow with the square of its length.
constexpr qsizetype kMaxPlacedTokens = 8;

// Tokens [from, to) as one FTS5 phrase within the columns (any column when
// none are given), optionally anchored at the start of its column.
QString phrase_in(const QStringList& columns, const QStringList& quoted, qsizetype from,
                  qsizetype to, bool at_column_start) {
    const QString filter = columns.isEmpty() ? QString()
                                             : QLatin1Char('{') + columns.join(QLatin1Char(' ')) +
                                                   QStringLiteral("} : ");
    return filter + QLatin1Char('(') + (at_column_start ? QStringLiteral("^ ") : QString()) +
           quoted.mid(from, to - from).join(QStringLiteral(" + ")) + QLatin1Char(')');
}

// Where a term's tokens can stand in the verified fields (two or three),
// which card search joins with a space, so a term may run from one field into
// the next: all in one field; a head in one field and the rest at the start
// of a later one (a field without tokens may lie between them); or, over
// three fields, a head, the whole middle field and the rest. FTS5 anchors a
// phrase at a column's start only, so a head's place at the end of its field,
// the column order and an empty field between are left to the verification:
// the expression may accept more than that, never less. Over the three
// fields of the whole text a term within one field is looked for in every
// column: the index spends more on the column filter than the filter spares,
// since the one column it leaves out, the emphasized text, is mostly a piece
// of the body.
QString within_field(const QStringList& quoted, const QStringList& columns) {
    return phrase_in(columns.size() == 3 ? QStringList() : columns, quoted, 0, quoted.size(),
                     false);
}

QString placement(const QStringList& quoted, const QStringList& columns) {
    const qsizetype count = quoted.size();
    const QStringList heads = columns.mid(0, columns.size() - 1);
    const QStringList tails = columns.mid(1);
    QStringList options{within_field(quoted, columns)};
    for (qsizetype cut = 1; cut < count; ++cut)
        options.append(QLatin1Char('(') + phrase_in(heads, quoted, 0, cut, false) +
                       QStringLiteral(" AND ") + phrase_in(tails, quoted, cut, count, true) +
                       QLatin1Char(')'));
    if (columns.size() == 3) {
        for (qsizetype first_cut = 1; first_cut < count; ++first_cut)
            for (qsizetype second_cut = first_cut + 1; second_cut < count; ++second_cut)
                options.append(
                    QLatin1Char('(') + phrase_in({columns.at(0)}, quoted, 0, first_cut, false) +
                    QStringLiteral(" AND ") +
                    phrase_in({columns.at(1)}, quoted, first_cut, second_cut, true) +
                    QStringLiteral(" AND ") +
                    phrase_in({columns.at(2)}, quoted, second_cut, count, true) + QLatin1Char(')'));
    }
    return QLatin1Char('(') + options.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

} // namespace

QList<QStringList> SearchQuery::group_tokens() const {
    QList<QStringList> groups;
    for (const QStringList& group : or_groups_) {
        QStringList tokens;
        for (const QString& term : group)
            tokens.append(index_tokens(term));
        groups.append(tokens);
    }
    return groups;
}

QString SearchQuery::phrase_map() const {
    QStringList map;
    bool repeats = false;
    int phrases = 0; // of the groups before
    for (const QStringList& group : group_tokens()) {
        QStringList distinct;
        for (const QString& token : group) {
            qsizetype phrase = distinct.indexOf(token);
            repeats = repeats || phrase >= 0;
            if (phrase < 0) {
                phrase = distinct.size();
                distinct.append(token);
            }
            map.append(QString::number(phrases + phrase));
        }
        phrases += static_cast<int>(distinct.size());
    }
    return repeats ? map.join(QLatin1Char(' ')) : QString();
}

QString SearchQuery::to_fts_expression(bool emphasized_only) const {
    return fts_expression(emphasized_only, false);
}

QString SearchQuery::fts_expression(bool emphasized_only, bool drop_repeats) const {
    QStringList group_exprs;
    for (const QStringList& group : group_tokens()) {
        QStringList tokens;
        for (const QString& token : group)
            if (const QString quoted = fts_string(token); !drop_repeats || !tokens.contains(quoted))
                tokens.append(quoted);
        if (tokens.size() == 1)
            group_exprs.append(tokens.first());
        else if (tokens.size() > 1)
            group_exprs.append(QLatin1Char('(') + tokens.join(QStringLiteral(" AND ")) +
                               QLatin1Char(')'));
    }
    if (group_exprs.isEmpty())
        return QString();
    const QString joined = group_exprs.join(QStringLiteral(" OR "));
    if (emphasized_only)
        return QStringLiteral("{h4_header_raw emphasized_text} : (") + joined + QLatin1Char(')');
    return joined;
}

CandidateExpression SearchQuery::to_candidate_expression(bool emphasized_only) const {
    const QString plain = fts_expression(emphasized_only, true);
    const QStringList columns = verified_columns(emphasized_only);
    const QString token_filter =
        emphasized_only ? QStringLiteral("{h4_header_raw emphasized_text} : ") : QString();
    QStringList group_exprs;
    QStringList plain_tokens;
    bool narrowed = false;
    // The first group's conditions with its first placed term only within
    // one field, and where that term's tokens lie among the plain tokens.
    QStringList within_conditions;
    qsizetype split_start = -1;
    qsizetype split_length = 0;
    for (const QStringList& group : or_groups_) {
        QStringList conditions;
        for (const QString& term : group) {
            QStringList quoted;
            const qsizetype term_start = plain_tokens.size();
            for (const QString& token : index_tokens(term)) {
                plain_tokens.append(token);
                quoted.append(fts_string(token));
            }
            if (quoted.size() >= 2 && quoted.size() <= kMaxPlacedTokens) {
                conditions.append(placement(quoted, columns));
                if (group_exprs.isEmpty() && split_start < 0) {
                    split_start = term_start;
                    split_length = quoted.size();
                    within_conditions.append(within_field(quoted, columns));
                } else if (group_exprs.isEmpty()) {
                    within_conditions.append(conditions.last());
                }
                narrowed = true;
                continue;
            }
            for (const QString& token : std::as_const(quoted)) {
                conditions.append(token_filter + token);
                if (group_exprs.isEmpty())
                    within_conditions.append(conditions.last());
            }
        }
        if (!conditions.isEmpty())
            group_exprs.append(QLatin1Char('(') + conditions.join(QStringLiteral(" AND ")) +
                               QLatin1Char(')'));
    }
    if (!narrowed)
        return plain_candidates(emphasized_only);
    // One group: every candidate holds every token of the plain expression,
    // so card search can rank by counting them itself and the index need not
    // find them a second time. Counting them also shows where the first placed
    // term may run from one field into the next, so the index looks for it
    // within one field only.
    if (group_exprs.size() == 1)
        return {QLatin1Char('(') + within_conditions.join(QStringLiteral(" AND ")) +
                    QLatin1Char(')'),
                0,
                plain_tokens,
                split_start,
                split_length,
                QString()};
    // The plain expression comes first and decides nothing (the narrowing
    // implies it), but its phrases are the ones the rank is computed from.
    return {QLatin1Char('(') + plain + QStringLiteral(") AND (") +
                group_exprs.join(QStringLiteral(" OR ")) + QLatin1Char(')'),
            static_cast<int>(plain_tokens.size()),
            {},
            0,
            0,
            phrase_map()};
}

CandidateExpression SearchQuery::plain_candidates(bool emphasized_only) const {
    return {fts_expression(emphasized_only, true), 0, {}, 0, 0, phrase_map()};
}

} // namespace tolvaris

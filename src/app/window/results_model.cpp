/*
 * Turns search results into the flat rows of a list view, as separate entries or grouped under
 * shared headings, and answers the view's queries about them. The two render functions build a
 * fresh row vector with the file-local helpers, collect the records they list, and hand the rows
 * to reset(), which swaps them in and clears the highlight and expansion state. data() then reads
 * those stored rows, so later calls change just the highlight or a block's expanded flag. Result
 * indexes held by rows point into the returned `rendered` list, which the caller needs to keep in
 * step with the model.
 */
#include "app/window/results_model.h"

#include "app/window/window_messages.h"
#include "model/diagnostics.h"
#include "model/markdown_text.h"
#include "model/read_time.h"

#include <QHash>
#include <QRegularExpression>

#include <tuple>

namespace tolvaris {

namespace {

QString plural(int count, const char* word) {
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(word) +
           (count == 1 ? QString() : QStringLiteral("s"));
}

// `count` is the full number of results and `shown` the number listed. The last argument says
// whether the cap cut the list: true for 301 results, false for 300.
QString card_form_status(int count, int shown, const ResultsRenderContext& context) {
    return messages::card_search_status(count, shown, context.total, context.filter_text,
                                        context.db_count, count > ResultsModel::kRenderCap);
}

ResultRow message_row(const QString& text) {
    ResultRow row;
    row.kind = ResultRowKind::message;
    row.message = text;
    return row;
}

// `index` is the card's position in the rendered list; the first card gets no separator above it.
ResultRow card_entry_row(const SearchResult& result, int index, bool hide_duplicates,
                         int words_per_minute) {
    ResultRow row;
    row.kind = ResultRowKind::entry;
    row.result_index = index;
    row.separator_above = index > 0;
    const QString folder = folder_name_of(result);
    // Names as the command line prints them: escaped (a right-to-left
    // override in a file name would turn the badge around).
    if (!folder.isEmpty() && folder != result.file_name)
        row.badges.append({ResultBadge::Kind::folder, printable_text(folder), 0});
    row.badges.append({ResultBadge::Kind::document, printable_text(result.file_name), 0});
    // Stripping can leave nothing of a heading made up of markup alone, so the stripped text is
    // tested too; otherwise an empty badge would appear.
    const QString parent = strip_markdown_formatting(result.parent_header);
    if (!result.parent_header.isEmpty() && !parent.isEmpty())
        row.badges.append({ResultBadge::Kind::parent, parent, 0});
    for (int term_pos = 0; term_pos < result.matched_terms.size(); ++term_pos)
        row.badges.append({ResultBadge::Kind::term, result.matched_terms[term_pos], term_pos});
    row.frequency = frequency_badge_number(result, hide_duplicates);
    row.tag = strip_markdown_formatting(result.display_header);
    row.short_citation = short_citation_of(result);
    // The word count is optional. Without it both read-time strings stay empty, which data() takes
    // as the sign to leave out the time and the tooltip.
    if (result.read_words) {
        row.read_time = read_time_text(read_seconds(*result.read_words, words_per_minute));
        row.read_time_detail = read_time_tooltip(*result.read_words, words_per_minute);
    }
    return row;
}

struct Block {
    QString h1, h2, parent;
    QList<int> members; // indexes into the results passed in
};

// Blocks come in the order their headings first appear, and members keep result order, even when
// cards of one block lie apart. Results with headings A, B, A give block A with members 0 and 2,
// then block B with member 1.
QList<Block> group_blocks(const ResultList& results) {
    QList<Block> blocks;
    QHash<QString, int> block_of_key;
    for (int idx = 0; idx < results.size(); ++idx) {
        const ResultList::Place r = results.place(idx);
        Block key{strip_markdown_formatting(r.h1),
                  strip_markdown_formatting(r.h2),
                  strip_markdown_formatting(r.parent_header),
                  {}};
        // The three headings joined by a character no heading holds.
        const QString joined = key.h1 + QChar(0x1F) + key.h2 + QChar(0x1F) + key.parent;
        // The separator in the joined key keeps headings "a" and empty apart from empty and "a",
        // which plain joining would merge.
        auto found = block_of_key.constFind(joined);
        if (found == block_of_key.constEnd()) {
            // Taken before the append, size() is the position the new block is about to get. The
            // index is stored, not a pointer, since appending may move the blocks.
            found = block_of_key.insert(joined, static_cast<int>(blocks.size()));
            blocks.append(key);
        }
        // Runs for new and known blocks alike, so no block is left without a member.
        blocks[*found].members.append(idx);
    }
    return blocks;
}

QString breadcrumb_of(const Block& block) {
    QStringList parts;
    if (!block.h1.isEmpty())
        parts << block.h1;
    if (!block.h2.isEmpty())
        parts << block.h2;
    // A block heading equal to the second heading is dropped, so "Aff", "Impacts", "Impacts" reads
    // "Aff  >  Impacts".
    if (!block.parent.isEmpty() && block.parent != block.h2)
        parts << block.parent;
    return parts.isEmpty() ? QStringLiteral("(No heading)") : parts.join(QStringLiteral("  >  "));
}

// Gathers distinct folder and file names over all members, in order of first appearance, including
// members that the render cap later keeps off the list.
ResultRow block_header_row(const Block& block, int block_index, const ResultList& results) {
    ResultRow row;
    row.kind = ResultRowKind::block_header;
    row.block_index = block_index;
    QStringList folders;
    QStringList documents;
    for (int member : block.members) {
        const ResultList::Place r = results.place(member);
        const QString folder = folder_name_of_directory(r.directory);
        if (!folder.isEmpty() && folder != r.file_name && !folders.contains(folder))
            folders << folder;
        if (!documents.contains(r.file_name))
            documents << r.file_name;
    }
    for (const QString& folder : folders)
        row.badges.append({ResultBadge::Kind::folder, printable_text(folder), 0});
    // At most three documents get a badge and the rest are counted: five documents give three
    // badges and "+2 more ".
    for (int doc_idx = 0; doc_idx < documents.size() && doc_idx < 3; ++doc_idx)
        row.badges.append({ResultBadge::Kind::document, printable_text(documents[doc_idx]), 0});
    if (documents.size() > 3)
        row.more_documents = QStringLiteral("+%1 more ").arg(documents.size() - 3);
    row.breadcrumb = breadcrumb_of(block);
    row.block_card_count = static_cast<int>(block.members.size());
    return row;
}

QString badge_line_text(const ResultRow& row) {
    QStringList texts;
    for (const ResultBadge& badge : row.badges)
        texts << badge.text;
    return texts.join(QLatin1Char(' '));
}

} // namespace

QString folder_name_of(const SearchResult& result) {
    return folder_name_of_directory(result.directory);
}

// Both slash kinds separate, whatever the platform, and empty parts are skipped, so a trailing
// slash does no harm: "a/b/" gives "b". A path of slashes alone gives an empty name.
QString folder_name_of_directory(const QString& directory) {
    static const QRegularExpression kSeparators(QStringLiteral("[/\\\\]"));
    if (directory.isEmpty() || directory == QLatin1String("."))
        return {};
    const QStringList parts = directory.split(kSeparators, Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

// The fallback also applies when the bold pieces hold nothing but spaces. With no citation text
// either, the result is empty and data() adds no citation line.
QString short_citation_of(const SearchResult& result) {
    QStringList bold;
    for (const CitationPiece& piece : extract_citation_spans(result))
        if (piece.bold)
            bold << piece.text.trimmed();
    const QString joined = bold.join(QLatin1Char(' ')).trimmed();
    if (joined.isEmpty() && !result.citation_text.isEmpty())
        return strip_markdown_formatting(result.citation_text);
    return joined;
}

// A frequency below 1 counts as 1, and 1 draws no circle. A card with frequency 4 gives 4 while
// duplicates are hidden and 0 otherwise.
int frequency_badge_number(const SearchResult& result, bool hide_duplicates) {
    const int frequency = result.db_frequency > 0 ? result.db_frequency : 1;
    return hide_duplicates && frequency > 1 ? frequency : 0;
}

// The list is flat: rows have no children, so a valid parent yields 0.
int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const ResultRow& row = rows_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        switch (row.kind) {
        case ResultRowKind::message:
            return row.message;
        case ResultRowKind::entry: {
            // Entries in block form carry no badges; their text starts straight with the tag
            // instead of an empty line.
            QString text =
                row.badges.isEmpty() ? QString() : badge_line_text(row) + QLatin1Char('\n');
            if (row.frequency > 0)
                text += QString::number(row.frequency) + QLatin1Char(' ');
            text += row.tag;
            if (!row.read_time.isEmpty())
                text += QStringLiteral("  ") + row.read_time;
            if (!row.short_citation.isEmpty())
                text += QLatin1Char('\n') + row.short_citation;
            return text;
        }
        case ResultRowKind::block_header: {
            QString text = QStringLiteral(" ");
            for (const ResultBadge& badge : row.badges)
                text += badge.text + QLatin1Char(' ');
            text += row.more_documents + QLatin1Char('\n');
            text += block_expanded(row.block_index) ? QStringLiteral("▾ ") : QStringLiteral("▸ ");
            text += row.breadcrumb + QStringLiteral("  (") + plural(row.block_card_count, "card") +
                    QLatin1Char(')');
            return text;
        }
        }
        // Reached just for a kind outside the enum, as the cases above all return.
        return {};
    case Qt::ToolTipRole:
        if (row.kind == ResultRowKind::entry && !row.read_time_detail.isEmpty())
            return row.read_time_detail;
        return {};
    case KindRole:
        return static_cast<int>(row.kind);
    case ResultIndexRole:
        return row.result_index;
    case BlockIndexRole:
        return row.block_index;
    case ExpandedRole:
        // Message rows and card-form entries have block index -1, for which block_expanded()
        // returns false.
        return block_expanded(row.block_index);
    case SelectedRole:
        // The kind test matters: headings and messages have result index -1, which equals
        // highlighted_ when nothing is highlighted, so they would otherwise report themselves
        // selected.
        return row.kind == ResultRowKind::entry && row.result_index == highlighted_;
    default:
        return {};
    }
}

ResultsRendering ResultsModel::render_cards(const ResultList& results,
                                            const ResultsRenderContext& context) {
    ResultsRendering rendering;
    std::vector<ResultRow> rows;
    if (results.empty()) {
        // Tells a filter that hid all results of a search from a search that found nothing, since
        // the two get different messages.
        if (!context.filter_text.isEmpty() && context.total > 0) {
            rows.push_back(
                message_row(messages::no_filter_match(context.filter_text, context.total)));
            rendering.status = messages::no_filter_match_status(context.filter_text, context.total);
        } else {
            rows.push_back(message_row(messages::no_cards_found(context.no_results_hint)));
            rendering.status = card_form_status(0, 0, context);
        }
        reset(std::move(rows), 0, 0);
        return rendering;
    }
    // Row number and result index coincide in card form, because rows are built one for one from
    // this capped list.
    rendering.rendered = results.first(kRenderCap);
    rows.reserve(rendering.rendered.size());
    for (int idx = 0; idx < rendering.rendered.size(); ++idx)
        rows.push_back(card_entry_row(rendering.rendered[idx], idx, context.hide_duplicates,
                                      context.words_per_minute));
    const int shown = static_cast<int>(rendering.rendered.size());
    // The status gets the uncapped count as well: 1200 results are reported as 1200 with 300
    // shown.
    rendering.status = card_form_status(static_cast<int>(results.size()), shown, context);
    reset(std::move(rows), shown, 0);
    return rendering;
}

// Groups all results first, then lists blocks until the cap is reached. The cap counts entries,
// not headings: with 298 listed, a block of five adds its heading and two entries, and later
// blocks are left out.
ResultsRendering ResultsModel::render_blocks(const ResultList& results,
                                             const ResultsRenderContext& context) {
    ResultsRendering rendering;
    std::vector<ResultRow> rows;
    if (results.empty()) {
        rows.push_back(message_row(messages::no_blocks_found()));
        rendering.status = messages::no_blocks_status();
        reset(std::move(rows), 0, 0);
        return rendering;
    }
    const QList<Block> blocks = group_blocks(results);
    int shown_blocks = 0;
    for (int block_idx = 0; block_idx < blocks.size(); ++block_idx) {
        // Checked before the heading is added, so no heading ends the list without an entry below
        // it.
        if (rendering.rendered.size() >= kRenderCap)
            break;
        const Block& block = blocks[block_idx];
        rows.push_back(block_header_row(block, block_idx, results));
        ++shown_blocks;
        bool first = true;
        for (int member : block.members) {
            if (rendering.rendered.size() >= kRenderCap)
                break;
            ResultRow row;
            row.kind = ResultRowKind::entry;
            // The size before the append is the index this record gets. It can differ from
            // `member`, because grouping reorders the results.
            row.result_index = static_cast<int>(rendering.rendered.size());
            row.block_index = block_idx;
            // Here the separator stands between the heading and its first entry, unlike card form,
            // where it divides entries.
            row.separator_above = first;
            SearchResult result = results.at(member);
            row.tag = strip_markdown_formatting(result.display_header);
            row.short_citation = short_citation_of(result);
            rows.push_back(std::move(row));
            // The record is moved last, after the tag and citation have been read from it.
            rendering.rendered.append(std::move(result));
            first = false;
        }
    }
    // Both counts cover everything found, including blocks and cards beyond the cap.
    rendering.status = messages::block_search_status(
        static_cast<int>(blocks.size()), static_cast<int>(results.size()), context.db_count);
    reset(std::move(rows), static_cast<int>(rendering.rendered.size()), shown_blocks);
    return rendering;
}

void ResultsModel::clear() {
    reset({}, 0, 0);
}

// `blocks` must exceed the block index of any heading in `rows`, since the loop below writes by
// that index unchecked. The state changes between the begin and end calls so that views drop their
// old indexes and read the new rows together.
void ResultsModel::reset(std::vector<ResultRow> rows, int rendered, int blocks) {
    beginResetModel();
    rows_ = std::move(rows);
    rendered_count_ = rendered;
    highlighted_ = -1;
    block_expanded_.assign(static_cast<std::size_t>(blocks), true);
    header_row_of_block_.assign(static_cast<std::size_t>(blocks), -1);
    for (int row_idx = 0; row_idx < static_cast<int>(rows_.size()); ++row_idx)
        if (rows_[row_idx].kind == ResultRowKind::block_header)
            header_row_of_block_[rows_[row_idx].block_index] = row_idx;
    endResetModel();
}

// Searches row by row, because headings shift the entries in block form: after a first block of
// two cards, result 2 is at row 4. Returns -1 when no entry has the index.
int ResultsModel::row_of_result(int result_index) const {
    for (int row_idx = 0; row_idx < static_cast<int>(rows_.size()); ++row_idx)
        if (rows_[row_idx].kind == ResultRowKind::entry &&
            rows_[row_idx].result_index == result_index)
            return row_idx;
    return -1;
}

// The index is not checked; one that no entry carries simply leaves nothing highlighted.
void ResultsModel::set_highlighted(int result_index) {
    highlighted_ = result_index;
    // Not dataChanged: a list view lays out every row again on that, and the
    // highlight changes no row's size.
    emit highlight_changed();
}

bool ResultsModel::block_expanded(int block_index) const {
    return block_index >= 0 && block_index < block_count() && block_expanded_[block_index];
}

// Just the flag flips: the block's entry rows stay in the model and row numbers do not change.
bool ResultsModel::toggle_block(int block_index) {
    if (block_index < 0 || block_index >= block_count())
        return false;
    block_expanded_[block_index] = !block_expanded_[block_index];
    const int header_row = header_row_of_block_[block_index];
    // The heading's text contains the arrow, so that row is announced as changed; no signal is
    // sent for the entries.
    if (header_row >= 0)
        emit dataChanged(index(header_row), index(header_row));
    return true;
}

} // namespace tolvaris

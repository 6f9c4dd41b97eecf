#pragma once

// The results list as rows of a list model. A rendering turns the results of a
// search into rows in one of two forms: card form, one entry row per card; or
// block form, a heading row per block of cards that share their pocket, hat
// and block headings, followed by that block's entry rows. Message rows carry
// the texts shown when nothing is listed. What each row shows is fixed here;
// ResultsDelegate paints it.

#include "app/window/result_list.h"
#include "model/card.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace tolvaris {

enum class ResultRowKind { message, entry, block_header };

struct ResultBadge {
    enum class Kind { folder, document, parent, term };
    Kind kind = Kind::document;
    QString text;
    int term_pos = 0; // matched terms: position of the term, for its colour
    bool operator==(const ResultBadge&) const = default;
};

struct ResultRow {
    ResultRowKind kind = ResultRowKind::message;
    QString message;       // message rows, lines separated by "\n"
    int result_index = -1; // entry rows: index into the rendered results
    int block_index = -1;  // block form: the block of the entry or heading
    bool separator_above = false;
    QList<ResultBadge> badges; // entry badge line, or a heading's first line
    QString more_documents;    // heading: "+{n} more " past three documents
    QString tag;               // stripped tag of an entry
    QString short_citation;
    int frequency = 0;        // entries: number in the frequency circle; 0 for none
    QString read_time;        // entries: "0:42"; empty when the card's count is unknown
    QString read_time_detail; // entries: "180 words at 250 wpm", the row's tooltip
    QString breadcrumb;       // heading
    int block_card_count = 0; // heading: every record of the block, shown or not
};

// What a rendering reads besides the results.
struct ResultsRenderContext {
    QString filter_text; // the filter box's text, trimmed; empty when it holds its hint
    int total = 0;       // results of the last search before filtering
    int db_count = 1;    // databases the last search covered
    bool hide_duplicates = true;
    // Shown under "No books found.": what was searched (terms as parsed, which
    // text) and how terms match; empty for none.
    QString no_results_hint;
    int words_per_minute = 250; // the speaking rate of the read times
};

struct ResultsRendering {
    QList<SearchResult> rendered; // what the list shows, in order; indexes are click indexes
    QString status;               // the status line's outcome message
};

// The last component of the record's folder; empty for no folder or ".".
[[nodiscard]] QString folder_name_of(const SearchResult& result);
[[nodiscard]] QString folder_name_of_directory(const QString& directory);
// The bold pieces of the citation, trimmed and joined by spaces; else the
// citation text stripped of markdown.
[[nodiscard]] QString short_citation_of(const SearchResult& result);
// The number shown in the frequency circle, or 0 when none is drawn.
[[nodiscard]] int frequency_badge_number(const SearchResult& result, bool hide_duplicates);

class ResultsModel : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr int kRenderCap = 300;

    enum Role {
        KindRole = Qt::UserRole + 1, // ResultRowKind as int
        ResultIndexRole,
        BlockIndexRole,
        ExpandedRole, // heading rows: whether the block is expanded
        SelectedRole, // entry rows: whether this entry is the highlighted one
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

    // Each replaces every row; all blocks start expanded and no entry is
    // highlighted.
    // Only the entries shown are built into records.
    ResultsRendering render_cards(const ResultList& results, const ResultsRenderContext& context);
    ResultsRendering render_blocks(const ResultList& results, const ResultsRenderContext& context);
    void clear();

    [[nodiscard]] const ResultRow& row_at(int row) const { return rows_[row]; }
    [[nodiscard]] int row_of_result(int result_index) const;
    [[nodiscard]] int rendered_count() const { return rendered_count_; }

    // Highlights one entry (-1: none).
    void set_highlighted(int result_index);
    [[nodiscard]] int highlighted() const { return highlighted_; }

    [[nodiscard]] int block_count() const { return static_cast<int>(block_expanded_.size()); }
    [[nodiscard]] bool block_expanded(int block_index) const;
    // Flips the block; false (and nothing changes) for an index without a block.
    bool toggle_block(int block_index);

signals:
    // The highlighted entry changed; only its background is to be repainted.
    void highlight_changed();

private:
    void reset(std::vector<ResultRow> rows, int rendered, int blocks);

    std::vector<ResultRow> rows_;
    std::vector<bool> block_expanded_;
    std::vector<int> header_row_of_block_;
    int rendered_count_ = 0;
    int highlighted_ = -1;
};

} // namespace tolvaris

#pragma once

// The header's panel of library-server collections: one group of buttons and
// check boxes per collection, in which the user ticks the databases a server
// search covers. The panel keeps the ticks, the collection flags, the counts
// and the button colours consistent, restores and reports the remembered
// selection, and hands the ticked databases to the search. UI thread only.
//
// Category collections ("NDT" and "NFA" in any case) group their databases by
// the part of the name before the first "/": "Backfiles [NDT]/Aff" and
// "Backfiles [NDT]/Neg" become the check boxes "Aff" and "Neg" under the
// sub-group button "Backfiles [NDT]". Every other collection shows one button
// over a flat column of check boxes with the full database names.

#include "app/settings/palettes.h"
#include "app/settings/settings_file.h"
#include "client/server_client.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <utility>
#include <vector>

class QCheckBox;
class QGridLayout;
class QPushButton;

namespace tolvaris {

// The collections of a "/api/collections" reply.
using CollectionsReply = QList<ServerCollection>;

// The display order: by sort order, then by name regardless of case.
[[nodiscard]] CollectionsReply ordered_collections(const CollectionsReply& reply);

class CollectionPanel : public QWidget {
    Q_OBJECT

public:
    CollectionPanel(const ColorMap& colors, const QString& ui_font, QWidget* parent = nullptr);

    // Replaces the whole panel with `reply` (in any order), restores the ticks from
    // `saved_selection` (the "collection_selection" setting), marks the panel
    // ready and reports the status, which asks the window to save.
    void populate(const CollectionsReply& reply, const SettingsMap& saved_selection);

    // Removes every collection (Disconnect); the remembered selection stays.
    void clear();

    // "rel_path" of every ticked database of every collection whose flag is
    // on, in display order and the server's order within a collection.
    [[nodiscard]] QStringList _get_selected_db_paths() const;
    // Per collection: {"checked": flag, "subs": {database name: tick}}.
    [[nodiscard]] SettingsMap _collect_selection_state() const;
    // True once a load has finished; from then on every change is reported.
    [[nodiscard]] bool ready() const { return collections_ready_; }
    [[nodiscard]] const CollectionsReply& collection_info() const { return collection_info_; }

    // Shows or hides every check-box column; survives a reload.
    void set_subdbs_expanded(bool expanded);
    [[nodiscard]] bool subdbs_expanded() const { return subdbs_expanded_; }

    // The toggles; each ends by reporting the status.
    void _on_sub_db_toggle(const QString& collection);
    void _toggle_subgroup(const QString& collection, const QString& prefix);
    void _toggle_ndt_collections();
    void _toggle_nfald_collections();
    void _toggle_all_collections();

    // State and widgets, for the window's tests.
    [[nodiscard]] QStringList collection_names() const; // display order
    [[nodiscard]] bool collection_flag(const QString& collection) const;
    [[nodiscard]] QCheckBox* check_box(const QString& collection, const QString& database) const;
    // Keyed "collection/prefix" for a category's sub-group, "collection" otherwise.
    [[nodiscard]] QWidget* column(const QString& key) const { return columns_.value(key); }
    [[nodiscard]] QStringList column_keys() const { return columns_.keys(); }
    [[nodiscard]] QPushButton* category_button(const QString& collection) const;
    [[nodiscard]] QPushButton* subgroup_button(const QString& collection,
                                               const QString& prefix) const;
    // The text of the status report, "{n} files, {m} cards", and its colour key.
    [[nodiscard]] QString status_text() const;
    [[nodiscard]] QString status_color_key() const;

signals:
    // The database status label's new text and its palette colour key.
    void status_changed(const QString& text, const QString& color_key);
    // The ticks changed after the panel became ready: time to save.
    void selection_changed();

private:
    struct Database {
        ServerDatabase info;
        QString prefix;
        QCheckBox* box = nullptr;
    };
    // One grid column of a group: its button (absent for none) and check boxes.
    struct ColumnRule {
        int grid_column = 0;
        QWidget* button = nullptr;
        int button_spacing = 0;
        QWidget* column = nullptr;
    };
    struct Look {
        const char* fill;
        const char* text;
        const char* hover;
    };
    struct Group {
        QString name;
        bool category = false;
        bool flag = true;
        qint64 doc_count = 0;
        qint64 card_count = 0;
        QList<Database> databases;
        QPushButton* button = nullptr;
        QList<std::pair<QString, QPushButton*>> subgroup_buttons; // prefix order
        QGridLayout* grid = nullptr;
        QList<ColumnRule> column_rules;
    };

    QWidget* build_group(Group& group, QWidget* parent);
    void build_category(Group& group, QWidget* frame);
    void build_plain(Group& group, QWidget* frame);
    QWidget* build_column(Group& group, const QString& key, const QList<int>& database_idxs,
                          bool topics, QWidget* parent);
    QPushButton* panel_button(const QString& text, int width, int height, int radius,
                              int point_size, QWidget* parent);
    void fix_column_widths();
    void _apply_saved_selection(const SettingsMap& saved);
    void _update_collection_status();
    // Documents and cards of the ticked databases of flagged collections.
    [[nodiscard]] std::pair<qint64, qint64> selected_counts() const;
    void _update_button_states();
    void set_look(QPushButton* button, const Look& look);
    void flip_collections(const std::vector<Group*>& targets);
    [[nodiscard]] Group* find_group(const QString& collection);
    [[nodiscard]] const Group* find_group(const QString& collection) const;
    static void refresh_flag(Group& group);

    ColorMap colors_;
    QString ui_font_;
    CollectionsReply collection_info_;
    std::vector<Group> groups_; // display order
    QMap<QString, QWidget*> columns_;
    QWidget* content_ = nullptr;
    bool subdbs_expanded_ = false;
    bool collections_ready_ = false;
};

} // namespace tolvaris

/*
 * Shows a library server's collections as buttons with a tick box for each database, and turns the
 * ticks into a selection. populate() rebuilds it all from a reply: it sorts the collections, fills
 * groups_, builds the widgets and applies the saved selection. The boxes themselves hold the state
 * of the databases; a group's flag sums them up, or stands alone where a collection has no
 * databases. Clicks change boxes and flags and then go through _update_collection_status, which
 * recolours the buttons and emits the signals. The query methods read the same boxes and flags.
 */
#include "app/server/collection_panel.h"

#include "app/window/widgets.h"
#include "app/window/window_messages.h"
#include "model/diagnostics.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvaris {

namespace {

// The whole name has to match, in any case: "NDT" and "nfa" get the layout with prefix buttons,
// while "NDT Files" gets the plain one, although has_word does find NDT in it.
bool is_category(const QString& name) {
    const QString upper = name.toUpper();
    return upper == QLatin1String("NDT") || upper == QLatin1String("NFA");
}

// True when one of the name's words (runs of letters and digits) is one of
// `words`, in any case: "LD Files" and "NFA-LD" are, "World Schools" is not.
bool has_word(const QString& name, std::initializer_list<QLatin1String> words) {
    static const QRegularExpression kNonWord(QStringLiteral("[^\\p{L}\\p{N}]+"));
    // The name is upper-cased here, so `words` must be given in capitals. "NFA-LD" splits into NFA
    // and LD, and the empty parts left by leading or trailing separators are dropped.
    const QStringList parts = name.toUpper().split(kNonWord, Qt::SkipEmptyParts);
    return std::any_of(words.begin(), words.end(),
                       [&parts](QLatin1String word) { return parts.contains(word); });
}

// The part before the first "/", and the part after it (empty when none).
std::pair<QString, QString> split_name(const QString& name) {
    // Only the first slash divides: "Camp/2023/Aff" gives "Camp" and "2023/Aff".
    const qsizetype slash = name.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        return {name, QString()};
    }
    return {name.left(slash), name.mid(slash + 1)};
}

} // namespace

// Sorts a copy by sort_order and then by name without regard to case: (1, "b"), (1, "A"), (0, "z")
// become z, A, b. The sort is stable, so entries equal in both keep the server's order.
CollectionsReply ordered_collections(const CollectionsReply& reply) {
    CollectionsReply ordered = reply;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const ServerCollection& a, const ServerCollection& b) {
                         if (a.sort_order != b.sort_order) {
                             return a.sort_order < b.sort_order;
                         }
                         return a.name.toLower() < b.name.toLower();
                     });
    return ordered;
}

CollectionPanel::CollectionPanel(const ColorMap& colors, const QString& ui_font, QWidget* parent)
    : QWidget(parent), colors_(colors), ui_font_(ui_font) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    content_ = new QWidget(this);
    // content_ is in the layout from the start because clear() swaps it in place; the stretch
    // after it holds it to the left.
    layout->addWidget(content_);
    layout->addStretch(1);
}

// ---- Loading ------------------------------------------------------------------------

void CollectionPanel::clear() {
    collection_info_.clear();
    auto* old_content = content_;
    content_ = new QWidget(this);
    static_cast<QHBoxLayout*>(layout())->replaceWidget(old_content, content_);
    // deleteLater waits for the event loop, so without hiding, the old widgets could stay on view
    // until then.
    old_content->hide();
    old_content->deleteLater();
    // Groups and columns hold pointers into the old content and must go with it. The fold state in
    // subdbs_expanded_ stays for the next load.
    groups_.clear();
    columns_.clear();
}

// `reply` must not be the panel's own collection_info_, which clear() empties before `reply` is
// read.
void CollectionPanel::populate(const CollectionsReply& reply, const SettingsMap& saved_selection) {
    clear(); // every widget of the previous load goes
    collection_info_ = reply;

    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const ServerCollection& collection : ordered_collections(reply)) {
        Group group;
        group.name = collection.name;
        group.category = is_category(collection.name);
        group.doc_count = collection.doc_count;
        group.card_count = collection.card_count;
        for (const ServerDatabase& database : collection.databases) {
            // The box is null until build_column makes it, so the ticks cannot be read before the
            // group's widgets are built.
            group.databases.append({database, split_name(database.name).first, nullptr});
        }
        groups_.push_back(std::move(group));
    }
    // Goes through the stored groups by reference, as the builders write their buttons, boxes and
    // column rules into them.
    for (Group& group : groups_) {
        row->addWidget(build_group(group, content_), 0, Qt::AlignLeft | Qt::AlignTop);
    }
    row->addStretch(1);
    fix_column_widths();
    // The saved ticks go straight into the boxes, so these have to exist by now. One status update
    // below then reports the result of the whole load.
    _apply_saved_selection(saved_selection);
    // Raised before the update, so the first load already emits selection_changed.
    collections_ready_ = true;
    _update_collection_status();
}

QPushButton* CollectionPanel::panel_button(const QString& text, int width, int height, int radius,
                                           int point_size, QWidget* parent) {
    QFont font(ui_font_, point_size, QFont::Bold);
    ButtonLook look{colors_.value(QStringLiteral("accent")),
                    colors_.value(QStringLiteral("accent_hover")),
                    colors_.value(QStringLiteral("pane_bg")), QString(), radius};
    // Collection names come from the server: escaped, as every name the window shows.
    QPushButton* button = make_button(printable_text(text), look, font, width, height, parent);
    // set_look reads the radius back from this property when it rewrites the style; the other two
    // tell which colours the button has now.
    button->setProperty("radius", radius);
    button->setProperty("fill", look.bg);
    button->setProperty("text_color", look.fg);
    return button;
}

QWidget* CollectionPanel::build_group(Group& group, QWidget* parent) {
    auto* frame = new QWidget(parent);
    group.grid = new QGridLayout(frame);
    group.grid->setHorizontalSpacing(0);
    group.grid->setVerticalSpacing(2);
    group.grid->setContentsMargins(0, 0, group.category ? 24 : 8, 0);
    if (group.category) {
        build_category(group, frame);
    } else {
        build_plain(group, frame);
    }
    return frame;
}

void CollectionPanel::build_category(Group& group, QWidget* frame) {
    // Prefixes become grid columns in order of first appearance: "Camp/A", "Open/B", "Camp/C" put
    // Camp in column 0 and Open in column 1. Row 0 holds the category button, row 1 the prefix
    // buttons and row 2 the tick boxes.
    QStringList prefixes;
    for (const Database& database : group.databases) {
        if (!prefixes.contains(database.prefix)) {
            prefixes.append(database.prefix);
        }
    }
    group.button = panel_button(group.name, 80, 28, 12, 13, frame);
    const bool ndt = group.name.toUpper() == QLatin1String("NDT");
    // The click reaches beyond this group: it flips every collection whose name has the matching
    // word, plain ones included.
    connect(group.button, &QPushButton::clicked, this, [this, ndt] {
        if (ndt) {
            _toggle_ndt_collections();
        } else {
            _toggle_nfald_collections();
        }
    });
    // A category without databases has no prefixes, and a grid span has to be at least 1.
    group.grid->addWidget(group.button, 0, 0, 1, std::max<int>(1, prefixes.size()), Qt::AlignLeft);

    const QString name = group.name;
    for (int prefix_idx = 0; prefix_idx < prefixes.size(); ++prefix_idx) {
        const QString prefix = prefixes[prefix_idx];
        auto* cell = new QWidget(frame);
        auto* cell_layout = new QHBoxLayout(cell);
        cell_layout->setContentsMargins(4, 0, 12, 0);
        QPushButton* button = panel_button(prefix, 0, 24, 6, 12, cell);
        cell_layout->addWidget(button);
        // Name and prefix are captured as copies, and the click looks the group up again instead
        // of holding a reference into groups_.
        connect(button, &QPushButton::clicked, this,
                [this, name, prefix] { _toggle_subgroup(name, prefix); });
        group.subgroup_buttons.append({prefix, button});
        group.grid->addWidget(cell, 1, prefix_idx, Qt::AlignLeft);

        // Positions rather than copies, so that build_column can store each box in the group's own
        // entry.
        QList<int> members;
        for (int db_idx = 0; db_idx < group.databases.size(); ++db_idx) {
            if (group.databases[db_idx].prefix == prefix) {
                members.append(db_idx);
            }
        }
        QWidget* column =
            build_column(group, name + QLatin1Char('/') + prefix, members, true, frame);
        group.grid->addWidget(column, 2, prefix_idx, Qt::AlignLeft | Qt::AlignTop);
        // The 16 is the cell's left and right margins, 4 + 12, which the column needs beside the
        // button's own width.
        group.column_rules.append({prefix_idx, button, 16, column});
    }
}

void CollectionPanel::build_plain(Group& group, QWidget* frame) {
    auto* cell = new QWidget(frame);
    auto* cell_layout = new QHBoxLayout(cell);
    cell_layout->setContentsMargins(4, 0, 4, 0);
    group.button = panel_button(group.name, 80, 28, 12, 13, cell);
    cell_layout->addWidget(group.button);
    const QString name = group.name;
    // Every name begins with the empty prefix, so this button toggles the whole collection.
    connect(group.button, &QPushButton::clicked, this,
            [this, name] { _toggle_subgroup(name, QString()); });
    group.grid->addWidget(cell, 0, 0, Qt::AlignLeft);

    QList<int> members;
    for (int db_idx = 0; db_idx < group.databases.size(); ++db_idx) {
        members.append(db_idx);
    }
    QWidget* column = build_column(group, name, members, false, frame);
    group.grid->addWidget(column, 1, 0, Qt::AlignLeft | Qt::AlignTop);
    // Here the cell's margins are 4 + 4, hence 8.
    group.column_rules.append({0, group.button, 8, column});
}

// Makes the tick boxes for the given positions and stores each in its database entry. `key` is the
// collection's name, with "/" and the prefix added in a category, and files the column in columns_
// for folding.
QWidget* CollectionPanel::build_column(Group& group, const QString& key,
                                       const QList<int>& database_idxs, bool topics,
                                       QWidget* parent) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(8, 0, 12, 0);
    layout->setSpacing(0);
    const QString name = group.name;
    const QString style =
        QStringLiteral("QCheckBox { color: %1; background: transparent; }"
                       " QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid %2;"
                       " border-radius: 3px; background-color: %3; }"
                       " QCheckBox::indicator:checked { background-color: %4; border-color: %4; }")
            .arg(colors_.value(QStringLiteral("chrome_fg")),
                 colors_.value(QStringLiteral("button_active")),
                 colors_.value(QStringLiteral("entry_bg")),
                 colors_.value(QStringLiteral("accent")));
    for (int db_idx : database_idxs) {
        Database& database = group.databases[db_idx];
        const QString topic = split_name(database.info.name).second;
        // Under a prefix button the prefix would be repeated, so "Camp/2023" shows as "2023" there
        // and in full in a plain group. A name without a topic is shown whole.
        const QString label = topics && !topic.isEmpty() ? topic : database.info.name;
        // Names from the server, escaped as every name the window shows.
        auto* box = new QCheckBox(printable_text(label), column);
        box->setFont(QFont(ui_font_, 11));
        box->setStyleSheet(style);
        box->setChecked(true);
        box->setCursor(Qt::PointingHandCursor);
        // clicked comes from the user only, not from setChecked, so code that sets many boxes does
        // not run this handler for each of them and updates the status once itself.
        connect(box, &QCheckBox::clicked, this, [this, name] { _on_sub_db_toggle(name); });
        database.box = box;
        layout->addWidget(box);
    }
    // The boxes are built even when folded away, since they hold the selection.
    column->setVisible(subdbs_expanded_);
    columns_.insert(key, column);
    return column;
}

// Gives each grid column room for the wider of its tick boxes and its button. With a column hint
// of 100 and a button of 110 with spacing 16, the width is max(120, 126) = 126. Call it after all
// groups are built; a layout gives a hidden widget no space, so the minimum has to be set by hand.
void CollectionPanel::fix_column_widths() {
    // Hidden columns count too, so folding never changes the panel's width.
    for (Group& group : groups_) {
        for (const ColumnRule& rule : group.column_rules) {
            int width = rule.column->sizeHint().width() + 20;
            if (rule.button != nullptr) {
                width = std::max(width, rule.button->sizeHint().width() + rule.button_spacing);
            }
            group.grid->setColumnMinimumWidth(rule.grid_column, width);
        }
    }
    content_->updateGeometry();
}

// Applies a selection in the form that _collect_selection_state writes. Anything the saved data
// does not mention keeps its present state, and nothing is reported from here: the caller updates
// the status.
void CollectionPanel::_apply_saved_selection(const SettingsMap& saved) {
    if (!saved.is_object() || saved.empty()) {
        return;
    }
    for (Group& group : groups_) {
        const auto entry = saved.find(group.name.toStdString());
        if (entry == saved.end() || !entry->is_object()) {
            continue; // new on the server: stays ticked
        }
        if (group.databases.isEmpty()) {
            // With no boxes to derive it from, the flag itself is restored; a missing "checked"
            // counts as on.
            group.flag = !entry->contains("checked") || truth_value((*entry)["checked"]);
            continue;
        }
        const auto subs = entry->find("subs");
        if (subs != entry->end() && subs->is_object()) {
            for (Database& database : group.databases) {
                const auto tick = subs->find(database.info.name.toStdString());
                if (tick != subs->end()) {
                    database.box->setChecked(truth_value(*tick));
                }
            }
        }
        // For a group with databases the saved "checked" is not read: the flag follows from the
        // ticks just set.
        refresh_flag(group);
    }
}

// ---- State --------------------------------------------------------------------------

CollectionPanel::Group* CollectionPanel::find_group(const QString& collection) {
    // Returns the first group of that name, or null. The pointer goes into groups_ and is good
    // only until the next clear() or populate().
    for (Group& group : groups_) {
        if (group.name == collection) {
            return &group;
        }
    }
    return nullptr;
}

const CollectionPanel::Group* CollectionPanel::find_group(const QString& collection) const {
    // The cast is harmless because the other overload changes nothing, and the result is const
    // again.
    return const_cast<CollectionPanel*>(this)->find_group(collection);
}

void CollectionPanel::refresh_flag(Group& group) {
    if (group.databases.isEmpty()) {
        return; // keeps the flag it was given
    }
    // One ticked database is enough to keep the collection on, so 1 of 3 gives true and 0 of 3
    // gives false.
    group.flag = std::any_of(group.databases.begin(), group.databases.end(),
                             [](const Database& database) { return database.box->isChecked(); });
}

QStringList CollectionPanel::collection_names() const {
    QStringList names;
    for (const Group& group : groups_) {
        names.append(group.name);
    }
    return names;
}

// An unknown name reads as off.
bool CollectionPanel::collection_flag(const QString& collection) const {
    const Group* group = find_group(collection);
    return group != nullptr && group->flag;
}

QCheckBox* CollectionPanel::check_box(const QString& collection, const QString& database) const {
    // Null when either name is unknown. The box belongs to the current content and goes with the
    // next load.
    if (const Group* group = find_group(collection)) {
        for (const Database& entry : group->databases) {
            if (entry.info.name == database) {
                return entry.box;
            }
        }
    }
    return nullptr;
}

QPushButton* CollectionPanel::category_button(const QString& collection) const {
    const Group* group = find_group(collection);
    return group != nullptr ? group->button : nullptr;
}

QPushButton* CollectionPanel::subgroup_button(const QString& collection,
                                              const QString& prefix) const {
    if (const Group* group = find_group(collection)) {
        for (const auto& [group_prefix, button] : group->subgroup_buttons) {
            if (group_prefix == prefix) {
                return button;
            }
        }
    }
    return nullptr;
}

// Lists the ticked databases in the order shown. A collection without databases adds no path, even
// when its flag is on.
QStringList CollectionPanel::_get_selected_db_paths() const {
    QStringList paths;
    for (const Group& group : groups_) {
        if (!group.flag) {
            continue;
        }
        for (const Database& database : group.databases) {
            if (database.box->isChecked()) {
                paths.append(database.info.rel_path);
            }
        }
    }
    return paths;
}

// Saves the unticked databases as well, as false: a name left out would come back ticked, like one
// that is new on the server.
SettingsMap CollectionPanel::_collect_selection_state() const {
    SettingsMap state = SettingsMap::object();
    for (const Group& group : groups_) {
        SettingsMap subs = SettingsMap::object();
        for (const Database& database : group.databases) {
            subs[database.info.name.toStdString()] = database.box->isChecked();
        }
        state[group.name.toStdString()] = SettingsMap{{"checked", group.flag}, {"subs", subs}};
    }
    return state;
}

std::pair<qint64, qint64> CollectionPanel::selected_counts() const {
    qint64 docs = 0;
    qint64 cards = 0;
    for (const Group& group : groups_) {
        if (!group.flag) {
            continue;
        }
        // With no databases to add up, the collection's own totals count. Otherwise only ticked
        // databases do: ticks on 10 and 5 documents give 15, whatever the collection's total says.
        if (group.databases.isEmpty()) {
            docs += group.doc_count;
            cards += group.card_count;
            continue;
        }
        for (const Database& database : group.databases) {
            if (database.box->isChecked()) {
                docs += database.info.doc_count;
                cards += database.info.card_count;
            }
        }
    }
    return {docs, cards};
}

QString CollectionPanel::status_text() const {
    const auto [docs, cards] = selected_counts();
    return messages::selected_databases(docs, cards);
}

QString CollectionPanel::status_color_key() const {
    // The cards decide, not the documents: a selection with documents but no cards still shows as
    // stale.
    return selected_counts().second > 0 ? QStringLiteral("db_ready") : QStringLiteral("db_stale");
}

// Every change of ticks or flags has to end here, once, after the flags are up to date, because
// the text, the colours and the listeners all read them. selection_changed is held back until the
// first load is done.
void CollectionPanel::_update_collection_status() {
    emit status_changed(status_text(), status_color_key());
    _update_button_states();
    if (collections_ready_) {
        emit selection_changed();
    }
}

// Rewrites the button's whole style, so the radius is taken from the property that panel_button
// set. The fill and text_color properties are renewed to match what is drawn.
void CollectionPanel::set_look(QPushButton* button, const Look& look) {
    const QString fill = colors_.value(QLatin1String(look.fill));
    const QString text = colors_.value(QLatin1String(look.text));
    button->setStyleSheet(button_style({fill, colors_.value(QLatin1String(look.hover)), text,
                                        colors_.value(QStringLiteral("breadcrumb_fg")),
                                        button->property("radius").toInt()}));
    button->setProperty("fill", fill);
    button->setProperty("text_color", text);
}

void CollectionPanel::_update_button_states() {
    const Look all{"accent", "pane_bg", "accent_hover"};
    const Look some{"button_active", "chrome_fg", "button_active"};
    const Look none{"button_bg", "breadcrumb_fg", "button_active"};
    auto colour = [&](QPushButton* button, const Group& group, const QString& prefix) {
        int members = 0;
        int ticked = 0;
        for (const Database& database : group.databases) {
            // The same test by beginning of name as in _toggle_subgroup, so a button's colour
            // speaks for the boxes its click would change. The empty prefix takes in the whole
            // group.
            if (database.info.name.startsWith(prefix)) {
                ++members;
                ticked += database.box->isChecked() ? 1 : 0;
            }
        }
        if (members == 0) {
            return; // keeps its look
        }
        // With 3 members, 3 ticks give the first look, 1 or 2 the second and 0 the third.
        set_look(button, ticked == members ? all : (ticked > 0 ? some : none));
    };
    for (const Group& group : groups_) {
        colour(group.button, group, QString());
        for (const auto& [prefix, button] : group.subgroup_buttons) {
            colour(button, group, prefix);
        }
    }
}

// ---- Toggles --------------------------------------------------------------------------

void CollectionPanel::_on_sub_db_toggle(const QString& collection) {
    // The click has already changed the box; what remains is to bring the flag into line before
    // the status is worked out from it.
    if (Group* group = find_group(collection)) {
        refresh_flag(*group);
        _update_collection_status();
    }
}

// Ticks all databases under the prefix, or unticks them if all were ticked already. The empty
// prefix stands for the whole collection.
void CollectionPanel::_toggle_subgroup(const QString& collection, const QString& prefix) {
    Group* group = find_group(collection);
    if (group == nullptr) {
        return;
    }
    // Membership is by the beginning of the name, so "Camp" also takes in "Camp 2".
    QList<QCheckBox*> members;
    for (const Database& database : group->databases) {
        if (database.info.name.startsWith(prefix)) {
            members.append(database.box);
        }
    }
    if (members.isEmpty()) {
        return;
    }
    // Decided once before any box changes: with 1 of 3 ticked, the click ticks all 3, and the next
    // click unticks them.
    const bool all_ticked = std::all_of(members.begin(), members.end(),
                                        [](const QCheckBox* box) { return box->isChecked(); });
    for (QCheckBox* box : members) {
        box->setChecked(!all_ticked);
    }
    refresh_flag(*group);
    _update_collection_status();
}

// Turns all targets off when every flag is on, otherwise all on. The flags decide here, not the
// single ticks: two collections with 1 of 3 databases ticked both count as on, so the click clears
// them.
void CollectionPanel::flip_collections(const std::vector<Group*>& targets) {
    if (targets.empty()) {
        return;
    }
    const bool all_on =
        std::all_of(targets.begin(), targets.end(), [](const Group* group) { return group->flag; });
    for (Group* group : targets) {
        // Set directly, since a collection without databases has nothing but its flag; for the
        // others it agrees with the boxes set below.
        group->flag = !all_on;
        for (Database& database : group->databases) {
            database.box->setChecked(!all_on);
        }
    }
    _update_collection_status();
}

void CollectionPanel::_toggle_ndt_collections() {
    std::vector<Group*> targets;
    for (Group& group : groups_) {
        if (has_word(group.name, {QLatin1String("NDT")})) {
            targets.push_back(&group);
        }
    }
    flip_collections(targets);
}

void CollectionPanel::_toggle_nfald_collections() {
    std::vector<Group*> targets;
    for (Group& group : groups_) {
        // Either word is enough, so "LD Files" is flipped together with "NFA".
        if (has_word(group.name, {QLatin1String("NFA"), QLatin1String("LD")})) {
            targets.push_back(&group);
        }
    }
    flip_collections(targets);
}

// The decision is made for all collections together: if one is off, the rest stay on and gain any
// missing ticks.
void CollectionPanel::_toggle_all_collections() {
    std::vector<Group*> targets;
    for (Group& group : groups_) {
        targets.push_back(&group);
    }
    flip_collections(targets);
}

// Folding only shows or hides the boxes; ticks and column widths stay as they are. The state is
// kept so that columns built by a later load start the same way.
void CollectionPanel::set_subdbs_expanded(bool expanded) {
    subdbs_expanded_ = expanded;
    for (QWidget* column : std::as_const(columns_)) {
        column->setVisible(expanded);
    }
}

} // namespace tolvaris

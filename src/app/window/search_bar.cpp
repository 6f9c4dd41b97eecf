/*
 * Lays out the search box, the filter box, their buttons and the option controls, and turns what
 * the user does with them into signals; it runs no search itself. Enter in a box goes through
 * box_enter_step, which either adds a separator or asks for the action, and each box keeps its own
 * remembered text for that. The option controls hold their state as labels, which are mapped to
 * values when read or reported. The window steers the buttons through set_search_enabled and
 * set_cancel_button.
 */
#include "app/window/search_bar.h"

#include "app/window/flow_layout.h"

#include "app/window/search_workflow.h"
#include "app/window/search_workflow_keys.h"
#include "app/window/window_messages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvaris {

// Both hint parameters are moved into members here, so the body has to use search_hint_ and
// filter_hint_; the parameters no longer hold the text.
SearchBar::SearchBar(const WindowLook& look, QString search_hint, QString filter_hint,
                     QWidget* parent)
    : QFrame(parent), search_hint_(std::move(search_hint)), filter_hint_(std::move(filter_hint)) {
    setObjectName(QStringLiteral("search_panel"));
    setStyleSheet(QStringLiteral("#search_panel { background-color: %1; border-radius: 8px; }")
                      .arg(look.color("group_bg")));
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(6, 6, 6, 6);
    rows->setSpacing(3);
    const QString fg = look.color("chrome_fg");
    const ButtonLook plain = look.plain_button(6);
    const QString& font = look.ui_font; // the card font is for cards only

    auto* search_row = new QHBoxLayout();
    search_row->setSpacing(0);
    search_entry_ = make_entry(search_hint_, look.colors, QFont(font, 12), 34, this);
    search_row->addWidget(search_entry_, 1);
    search_row->addSpacing(4);
    search_btn_ = make_button(QStringLiteral("Search"),
                              {look.color("accent"), look.color("accent_hover"),
                               QStringLiteral("#FFFFFF"), QStringLiteral("#C0C0C0"), 6},
                              QFont(font, 13, QFont::Bold), 70, 34, this);
    search_row->addWidget(search_btn_);
    search_row->addSpacing(3);
    // False matches the starting value of cancel_clears_, so label and click agree before the
    // first call of set_cancel_button.
    cancel_btn_ = make_button(messages::cancel_button(false), plain, QFont(font, 11), 60, 34, this);
    cancel_btn_->setEnabled(false);
    search_row->addWidget(cancel_btn_);
    rows->addLayout(search_row);

    auto* filter_row = new QHBoxLayout();
    filter_row->setSpacing(0);
    filter_row->addWidget(make_label(QStringLiteral("Filter:"), QFont(font, 12), fg,
                                     QStringLiteral("transparent"), this));
    filter_row->addSpacing(4);
    file_filter_entry_ = make_entry(filter_hint_, look.colors, QFont(font, 11), 28, this);
    filter_row->addWidget(file_filter_entry_, 1);
    filter_row->addSpacing(4);
    filter_btn_ = make_button(QStringLiteral("Filter"), plain, QFont(font, 10), 50, 28, this);
    filter_row->addWidget(filter_btn_);
    filter_row->addSpacing(3);
    clear_filter_btn_ = make_button(QStringLiteral("Clear"), plain, QFont(font, 10), 50, 28, this);
    filter_row->addWidget(clear_filter_btn_);
    rows->addLayout(filter_row);

    // The three options wrap to a second row in a narrow window.
    auto* options_area = new QWidget(this);
    // Marks the area's height as depending on its width, because wrapped options need more height.
    QSizePolicy options_policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    options_policy.setHeightForWidth(true);
    options_area->setSizePolicy(options_policy);
    auto* options = new FlowLayout(options_area, 8);
    // Builds one captioned control set to `first` and returns it, so the constructor can keep it
    // for connecting and reading. It captures locals by reference and must not outlive the
    // constructor.
    auto add_option = [&](const char* label, const QStringList& values, const QString& first) {
        auto* cell = new QWidget(options_area);
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(1);
        column->addWidget(make_label(QString::fromUtf8(label), QFont(font, 10),
                                     look.color("breadcrumb_fg"), look.color("group_bg"), cell));
        auto* control = new SegmentedControl(values, look.colors, QFont(font, 11), 28, cell);
        // Set before value_changed is connected further down, so building the bar reports no
        // option change.
        control->set_value(first);
        column->addWidget(control);
        options->addWidget(cell);
        return control;
    };
    find_seg_ = add_option("Find:",
                           {find_scope_label(FindScope::cards), find_scope_label(FindScope::all),
                            find_scope_label(FindScope::blocks)},
                           find_scope_label(FindScope::cards));
    // "UL Only" is compared literally in emphasized_only and in the value_changed handler below.
    // Reword it in one place only and the option reads as false.
    text_seg_ = add_option("Text:", {QStringLiteral("All"), QStringLiteral("UL Only")},
                           QStringLiteral("UL Only"));
    sort_seg_ = add_option("Sort By:",
                           {sort_mode_label(SortMode::Relevance),
                            sort_mode_label(SortMode::Frequency), sort_mode_label(SortMode::Date)},
                           sort_mode_label(SortMode::Relevance));
    rows->addSpacing(3);
    rows->addWidget(options_area);
    // A hint wider than its box is read whole in the tooltip.
    search_entry_->setToolTip(search_hint_);
    file_filter_entry_->setToolTip(filter_hint_);

    // The callbacks are, in order: Enter, run at once, focus in, focus out. The second one emits
    // directly and so skips the separator step of _on_search_enter.
    new BoxKeyFilter(search_entry_,
                     {[this] { _on_search_enter(); }, [this] { emit search_requested(); },
                      [this] { _on_search_focus_in(); }, [this] { _on_search_focus_out(); }});
    new BoxKeyFilter(file_filter_entry_,
                     {[this] { _on_filter_enter(); }, [this] { emit filter_requested(); },
                      [this] { _on_filter_focus_in(); }, [this] { _on_filter_focus_out(); }});
    connect(search_btn_, &QPushButton::clicked, this, &SearchBar::search_requested);
    // The flag is read at click time, so one connection serves both roles and set_cancel_button
    // can switch them without reconnecting.
    connect(cancel_btn_, &QPushButton::clicked, this, [this] {
        if (cancel_clears_)
            emit clear_requested();
        else
            emit cancel_requested();
    });
    connect(filter_btn_, &QPushButton::clicked, this, &SearchBar::filter_requested);
    connect(clear_filter_btn_, &QPushButton::clicked, this, &SearchBar::filter_cleared);
    connect(find_seg_, &SegmentedControl::value_changed, this, [this](const QString& label) {
        emit find_scope_changed(find_scope_from_label(label));
    });
    connect(text_seg_, &SegmentedControl::value_changed, this, [this](const QString& label) {
        emit text_scope_changed(label == QLatin1String("UL Only"));
    });
    connect(sort_seg_, &SegmentedControl::value_changed, this,
            [this](const QString& label) { emit sort_changed(sort_mode_from_label(label)); });
}

QString SearchBar::search_text() const {
    return box_text_without_hint(search_entry_->text(), search_hint_);
}

QString SearchBar::filter_text() const {
    return box_text_without_hint(file_filter_entry_->text(), filter_hint_);
}

// Leaves search_text_at_last_enter_ alone. If the new text differs from the remembered one, the
// next Enter adds a separator or just remembers the text; if it is equal, the next Enter runs the
// search.
void SearchBar::set_search_text(const QString& text) {
    search_entry_->setText(text);
}

void SearchBar::clear_search() {
    search_entry_->clear();
}

void SearchBar::clear_filter() {
    file_filter_entry_->clear();
}

// Like the two getters below, this reads the control's current label instead of a cached value, so
// it is right even before the first change signal.
FindScope SearchBar::find_scope() const {
    return find_scope_from_label(find_seg_->value());
}

bool SearchBar::emphasized_only() const {
    return text_seg_->value() == QLatin1String("UL Only");
}

SortMode SearchBar::sort_mode() const {
    return sort_mode_from_label(sort_seg_->value());
}

// Switches the button only; Enter in the search box can still emit search_requested while the
// button is off.
void SearchBar::set_search_enabled(bool enabled) {
    search_btn_->setEnabled(enabled);
}

bool SearchBar::search_enabled() const {
    // Qt also reports false here while a parent widget is disabled, whatever set_search_enabled
    // was last given.
    return search_btn_->isEnabled();
}

void SearchBar::set_cancel_button(bool clears, bool enabled) {
    // Flag and label change together, so the button emits the signal that its text announces.
    cancel_clears_ = clears;
    cancel_btn_->setText(messages::cancel_button(clears));
    cancel_btn_->setEnabled(enabled);
}

void SearchBar::_on_search_enter() {
    const EnterStep step = box_enter_step(search_entry_->text(), search_text_at_last_enter_);
    // Written back before the signal goes out, so a directly connected receiver reads the final
    // text: on the second Enter "war; " has already become "war".
    search_entry_->setText(step.box_text);
    if (step.run_action)
        emit search_requested();
}

// Same steps as for the search box, but with its own remembered text, so an Enter in one box
// doesn't count towards the other.
void SearchBar::_on_filter_enter() {
    const EnterStep step = box_enter_step(file_filter_entry_->text(), filter_text_at_last_enter_);
    file_filter_entry_->setText(step.box_text);
    if (step.run_action)
        emit filter_requested();
}

// The hint is the box's placeholder. Qt keeps painting a placeholder while the
// box has the focus, so the hint is taken away on focus in and given back on
// focus out; a box never holds the hint as its text.
void SearchBar::_on_search_focus_in() {
    // Text equal to the hint counts as no input, as it does in search_text, so typing starts in an
    // empty box.
    if (search_entry_->text() == search_hint_)
        search_entry_->clear();
    search_entry_->setPlaceholderText(QString());
}

void SearchBar::_on_search_focus_out() {
    // Blanks alone would keep Qt from painting the placeholder, so they are removed before the
    // hint returns.
    if (search_entry_->text().trimmed().isEmpty())
        search_entry_->clear();
    search_entry_->setPlaceholderText(search_hint_);
}

void SearchBar::_on_filter_focus_in() {
    if (file_filter_entry_->text() == filter_hint_)
        file_filter_entry_->clear();
    file_filter_entry_->setPlaceholderText(QString());
}

void SearchBar::_on_filter_focus_out() {
    if (file_filter_entry_->text().trimmed().isEmpty())
        file_filter_entry_->clear();
    // Given back even when the box holds text; Qt paints it only once the box is empty, for
    // example after clear_filter.
    file_filter_entry_->setPlaceholderText(filter_hint_);
}

} // namespace tolvaris

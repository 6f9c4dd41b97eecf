// The settings dialog's two reading pages: the short manual and the About page.

#include "app/settings/settings_dialog.h"

#include "app/state/card_style.h"
#include "app/state/search_state.h"
#include "app/window/widgets.h"
#include "app/window/window_messages.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace tolvaris {

namespace {

// A paragraph of the manual: a heading, or plain text whose runs alternate
// between plain and bold, starting plain.
struct ManualParagraph {
    bool heading;
    // An `initializer_list` only refers to its strings and does not own them. The entries of
    // `kManual` are written in place with braces, which keeps the lists alive as long as the
    // table; a paragraph assembled elsewhere from a temporary list would be left with dangling
    // pointers.
    std::initializer_list<const char*> runs;
};

// The paragraphs appear in this order. Commas decide the formatting: neighbouring literals without
// a comma join into one run, while a comma starts the next run and switches between plain and
// bold. The processor mode text has seven runs, so the second, fourth and sixth ("Word",
// "CardMirror", "Both") are bold. One comma too many would flip everything after it in that
// paragraph.
const ManualParagraph kManual[] = {
    {true, {"Getting connected"}},
    {false,
     {"Open Settings \u2192 Database, enter the server URL, your username and password, and click "
      "Connect. Your login is remembered for next time. Once connected, the collection checkboxes "
      "at the top fill in."}},
    {true, {"Choosing what to search"}},
    {false,
     {"Check the collections (and their sub-databases, via the dropdown arrow) you want to "
      "search. The DB status line shows how many files and cards are selected. You must have at "
      "least one collection checked to search."}},
    {true, {"Searching"}},
    {false,
     {"Type your terms in the search bar. Separate distinct terms with a semicolon ( ; ) \u2014 "
      "each becomes a required (AND) phrase. Press ENTER once to drop a separator, ENTER again (or "
      "Ctrl+Enter) to run the search. Multi-word terms are matched as phrases automatically."}},
    {true, {"Filtering & sorting"}},
    {false,
     {"Use Filter to narrow visible results by document name. Sort By toggles Relevance (match "
      "count), Frequency (how often the card appears across the database), or Date (citation "
      "year, newest first)."}},
    {true, {"Read Mode"}},
    {false,
     {"With Read Mode ON, the preview shows only the highlighted (read) portions of each card, so "
      "you can skim the tags and underlines fast. Turn it OFF to see the full card body."}},
    {true, {"Processor mode: Word, CardMirror, or Both"}},
    {false,
     {"Set this in Settings \u2192 Preferences. In ", "Word",
      " mode the Send to Doc / Set buttons are active (backtick key pastes the previewed card into "
      "your target Word doc). In ",
      "CardMirror",
      " mode the Copy (CM) / + Queue buttons are active (Ctrl+C copies the card for pasting into "
      "CardMirror). ",
      "Both", " keeps every button active at once."}},
    {true, {"Sending cards"}},
    {false,
     {"Select a card, then: Send to Doc pastes it into Word with proper Verbatim styles; Set picks "
      "which open Word document is the paste target. Copy (CM) copies one card for CardMirror; + "
      "Queue stacks several cards and the counter button pastes them all at once. Copy (RTF) and "
      "Copy (Plain) are editor-agnostic fallbacks. Open Doc downloads the source .docx."}},
    {true, {"Tips"}},
    {false,
     {"Font sizes for the preview (tag, cite, underline, emphasis, normal) and the highlight color "
      "are all in Settings \u2192 Preferences, along with the Hide-duplicates toggle."}},
};

} // namespace

// Fills an empty read-only text widget through a cursor, one text block for each paragraph of
// `kManual`, with fonts and colours given as formats and not as markup.
QWidget* SettingsDialog::build_how_to_tab() {
    how_to_ = new QTextEdit(this);
    how_to_->setReadOnly(true);
    how_to_->setLineWrapMode(QTextEdit::WidgetWidth);
    how_to_->setFrameShape(QFrame::NoFrame);
    how_to_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    how_to_->setFont(QFont(targets_.ui_font, 10));
    // The dialog's own style sheet has no rule for `QTextEdit`, so this widget sets its colours
    // itself.
    how_to_->setStyleSheet(QStringLiteral("QTextEdit { background-color: %1; color: %2;"
                                          " border: none; padding: 12px 14px; }")
                               .arg(color("chrome_bg"), color("chrome_fg")));

    QTextCharFormat plain;
    plain.setFont(QFont(targets_.ui_font, 10));
    plain.setForeground(QColor(color("chrome_fg")));
    // Copied after `plain` has its colour, so that the bold and heading formats inherit it; only
    // the font is replaced afterwards.
    QTextCharFormat strong = plain;
    strong.setFont(QFont(targets_.ui_font, 10, QFont::Bold));
    QTextCharFormat heading = plain;
    heading.setFont(QFont(targets_.ui_font, 11, QFont::Bold));
    QTextBlockFormat heading_block;
    heading_block.setTopMargin(8);
    heading_block.setBottomMargin(2);

    QTextCursor cursor(how_to_->document());
    bool first = true;
    for (const ManualParagraph& paragraph : kManual) {
        const QTextBlockFormat block = paragraph.heading ? heading_block : QTextBlockFormat();
        // A new document already contains one empty block. The first paragraph formats that block,
        // because inserting another would leave a blank line at the top of the page.
        if (first) {
            cursor.setBlockFormat(block);
            first = false;
        } else {
            cursor.insertBlock(block);
        }
        // Restarts for each paragraph, so a paragraph that ends on a bold run does not make the
        // next one begin in bold.
        bool bold = false;
        for (const char* run : paragraph.runs) {
            // The format is passed with every run, since the cursor would otherwise continue in
            // the format of the text before it. Headings use their own format whatever `bold`
            // says.
            cursor.insertText(QString::fromUtf8(run),
                              paragraph.heading ? heading : (bold ? strong : plain));
            bold = !bold;
        }
    }
    // Inserting the text pushed the widget's own cursor to the end; moving it back makes the page
    // open at its first line.
    how_to_->moveCursor(QTextCursor::Start);
    return how_to_;
}

QWidget* SettingsDialog::build_about_tab() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("tab_page"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 30, 16, 16);
    layout->setSpacing(6);
    // Appends one centred line to the layout, so the calls below set the order on the page. The
    // colour goes into the label's own style sheet, which overrides the dialog's general `QLabel`
    // colour and lets the version line use a different one.
    auto add_line = [&](const QString& text, const QFont& font, const QString& fg) {
        auto* label = new QLabel(text, page);
        label->setFont(font);
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(fg));
        layout->addWidget(label);
        return label;
    };
    add_line(QStringLiteral("Tolvaris' Library"), QFont(targets_.ui_font, 14, QFont::Bold),
             color("chrome_fg"));
    add_line(QStringLiteral("A card library for debaters"), QFont(targets_.ui_font, 11),
             color("chrome_fg"));
    add_line(QStringLiteral("Version ") + QString::fromUtf8(kAppVersion) +
                 QStringLiteral(" BETA\n"),
             QFont(targets_.ui_font, 10), color("breadcrumb_fg"));
    add_line(QStringLiteral("Search your Verbatim evidence, preview every card as Word shows "
                            "it, and send it where you are writing."),
             QFont(targets_.ui_font, 10), color("chrome_fg"));
    add_line(QStringLiteral("Built with Qt, SQLite and its full-text index."),
             QFont(targets_.ui_font, 10), color("chrome_fg"));
    // Takes up the remaining height, which keeps the lines together at the top.
    layout->addStretch(1);
    return page;
}

// ---- Preferences handlers ---------------------------------------------------------

void SettingsDialog::_on_highlight_change(const QString& label) {
    // Used when `label` matches no entry, so the style is still given a usable colour. For "Yellow
    // (#FFFF00)" the loop replaces it with "#FFFF00".
    QString hex = QString::fromUtf8(SettingsDefaults::kHighlightColor);
    for (const auto& [entry, entry_hex] : highlight_menu_entries()) {
        if (entry == label) {
            hex = entry_hex;
        }
    }
    // `setText` does not emit `editingFinished`, so filling the field does not lead into
    // `_apply_custom_hex`.
    hex_field_->setText(hex);
    // The field now holds a valid colour, so an error left from earlier typing has to go.
    show_hex_error(QString());
    targets_.style.set(&CardStyleValues::highlight_color, hex);
}

void SettingsDialog::_apply_custom_hex() {
    // " #ffff00" becomes "#FFFF00", which goes back into the field and selects the yellow menu
    // entry. "#123456" is valid too but has no entry, so the menu shows "Custom". For "#12345" the
    // result is empty, and the field's text, the menu and the style stay as they are.
    const QString hex = normalized_hex_color(hex_field_->text());
    if (hex.isEmpty()) {
        // The colour in use stays; the field says why its text is not used.
        show_hex_error(messages::invalid_hex_color(hex_field_->text().trimmed()));
        return;
    }
    show_hex_error(QString());
    hex_field_->setText(hex);
    select_highlight_entry(hex);
    targets_.style.set(&CardStyleValues::highlight_color, hex);
}

// Sets or clears every sign of the error together: the message, the property, the border and the
// tooltip. An empty `error` means the field is fine, so callers use the same method to clear it.
void SettingsDialog::show_hex_error(const QString& error) {
    hex_error_->setText(error);
    hex_error_->setVisible(!error.isEmpty());
    hex_field_->setProperty("invalid", !error.isEmpty());
    // An empty style sheet removes only the field's own rule, and the dialog's `QLineEdit` look
    // applies again. The error rule replaces just the border and leaves the dialog's other colours
    // in place.
    hex_field_->setStyleSheet(error.isEmpty()
                                  ? QString()
                                  : QStringLiteral("border: 2px solid %1;").arg(color("db_stale")));
    hex_field_->setToolTip(error);
}

void SettingsDialog::_on_emphasis_box(bool checked) {
    targets_.style.set(&CardStyleValues::emphasis_box, checked);
}

void SettingsDialog::_on_emphasis_bold(bool checked) {
    targets_.style.set(&CardStyleValues::emphasis_bold, checked);
}

void SettingsDialog::_on_hide_dupes_pref(bool checked) {
    // Applies from the next search; the results on screen stay as they are.
    targets_.search.set_hide_duplicates(checked);
}

// Called by the Preferences and Database tabs, each of which gets its own button and places it in
// its own layout. `parent` is the widget that owns the button, while the click goes to the dialog.
QPushButton* SettingsDialog::close_row(QWidget* parent) {
    const ButtonLook look{color("button_bg"), color("button_active"), color("chrome_fg"),
                          color("breadcrumb_fg"), 6};
    QPushButton* button =
        make_button(QStringLiteral("Close"), look, QFont(targets_.ui_font, 10), 90, 30, parent);
    // Closing needs no saving step, because the handlers have already passed each change on.
    connect(button, &QPushButton::clicked, this, &QDialog::close);
    return button;
}

} // namespace tolvaris

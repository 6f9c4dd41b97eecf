/*
 * Exercises the settings dialog from the outside: tests fill its fields, click its buttons and
 * emit its menu signals, then compare the widgets, the live values held by gui_ and the settings
 * file on disk. A test that needs particular saved values writes them before start(), and opens
 * the dialog after it. Logins go to a fake session owned by the fixture, which holds the dialog's
 * callback until the test supplies an answer, so the states before, during and after a login can
 * each be checked without a network.
 */
#include "app_fixture.h"

#include "app/settings/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

namespace tolvaris::testing {
namespace {

// A session that records the login it was asked for and answers when told.
class ScriptedSession : public ConnectionControl {
public:
    [[nodiscard]] bool is_connected() const override { return connected; }
    [[nodiscard]] QString connected_url() const override { return url; }
    // Only stores the request and its callback. The login stays in progress until answer() is
    // called, which lets a test look at the dialog in between.
    void connect_to_server(const QString& login_url, const QString& username,
                           const QString& password, ConnectDone done) override {
        logins.push_back({login_url, username, password});
        pending = std::move(done);
    }
    void disconnect_from_server() override {
        ++disconnects;
        connected = false;
    }
    // Call this only after connect_to_server() has stored a callback. It reports the outcome but
    // leaves `connected` alone, so a test that needs that flag sets it itself.
    void answer(bool ok, const QString& message) {
        // The callback is taken out and `pending` cleared before the call, so a callback that
        // started another login would have its new entry kept rather than wiped afterwards.
        ConnectDone done = std::move(pending);
        pending = nullptr;
        done(ok, message);
    }

    struct Login {
        QString url;
        QString username;
        QString password;
    };
    std::vector<Login> logins;
    // Holds one callback at a time; a second login before answer() would replace the first, while
    // `logins` would still list both.
    ConnectDone pending;
    bool connected = false;
    QString url;
    int disconnects = 0;
};

class SettingsDialogTest : public AppFixture {
protected:
    // Each call builds a new dialog and then destroys the previous one, so a reference from an
    // earlier call dangles as soon as this returns. The dialog is not shown here.
    SettingsDialog& open_dialog() {
        dialog_ =
            std::make_unique<SettingsDialog>(gui_->settings_targets(), &session_, window_.get());
        return *dialog_;
    }
    // The dialog was built from gui_'s targets and window_, so it is destroyed before the base
    // fixture's cleanup runs.
    void TearDown() override {
        dialog_.reset();
        AppFixture::TearDown();
    }
    // setText() alone does not count as finishing an edit in Qt; the Return key is what makes the
    // line edit emit returnPressed and editingFinished.
    static void type_and_enter(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Declared before dialog_ because members are destroyed in reverse order: the dialog holds a
    // pointer to the session, so the session has to outlive it.
    ScriptedSession session_;
    std::unique_ptr<SettingsDialog> dialog_;
};

TEST_F(SettingsDialogTest, OpensOnTheCurrentValuesInFourTabs) {
    write_settings(SettingsMap{{"processor", "both"},
                               {"font", "Arial"},
                               {"size_tag", 20},
                               {"palette", "Ocean"},
                               {"preview_apply_dark", false},
                               {"read_mode_default", true},
                               {"highlight_color", "#FFFF00"},
                               {"emphasis_bold", false},
                               {"hide_duplicates", false}});
    start();
    SettingsDialog& settings = open_dialog();
    EXPECT_EQ(settings.windowTitle(), QStringLiteral("Tolvaris Settings"));
    EXPECT_EQ(settings.size(), QSize(520, 640));
    EXPECT_EQ(settings.minimumSize(), QSize(480, 480));
    EXPECT_TRUE(settings.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QStringList tabs;
    for (int tab_idx = 0; tab_idx < settings.tabs()->count(); ++tab_idx) {
        tabs.append(settings.tabs()->tabText(tab_idx));
    }
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("Preferences"), QStringLiteral("Database"),
                                 QStringLiteral("How To"), QStringLiteral("About")}));
    EXPECT_EQ(settings.processor_menu()->currentText(), QStringLiteral("Both"));
    EXPECT_EQ(settings.font_menu()->currentText(), QStringLiteral("Arial"));
    EXPECT_EQ(settings.size_field(QStringLiteral("size_tag"))->text(), QStringLiteral("20"));
    // size_normal is not among the values written above, so 11 is the default. The emphasis box
    // and the server address further down are defaults as well.
    EXPECT_EQ(settings.size_field(QStringLiteral("size_normal"))->text(), QStringLiteral("11"));
    EXPECT_EQ(settings.palette_menu()->count(), 9);
    EXPECT_EQ(settings.palette_menu()->currentText(), QStringLiteral("Ocean"));
    // The box is the inverse of its setting: preview_apply_dark is false in the file, so "keep
    // light" is ticked.
    EXPECT_TRUE(settings.keep_light_box()->isChecked());
    EXPECT_EQ(settings.keep_light_box()->text(),
              QStringLiteral("Keep preview pane light  (restart to apply)"));
    EXPECT_TRUE(settings.read_mode_box()->isChecked());
    EXPECT_EQ(settings.highlight_menu_text(), QStringLiteral("Yellow (#FFFF00)"));
    EXPECT_EQ(settings.custom_hex_field()->text(), QStringLiteral("#FFFF00"));
    EXPECT_EQ(settings.custom_hex_field()->placeholderText(), QStringLiteral("#RRGGBB"));
    EXPECT_TRUE(settings.emphasis_box()->isChecked());
    EXPECT_FALSE(settings.emphasis_bold_box()->isChecked());
    EXPECT_FALSE(settings.hide_dupes_box()->isChecked());
    EXPECT_EQ(settings.url_field()->text(), QStringLiteral("http://127.0.0.1:8765"));
    EXPECT_EQ(settings.connection_status_text(), QStringLiteral("Not connected"));
    EXPECT_EQ(settings.connection_status_color_key(), QStringLiteral("db_stale"));
}

// One row of the colour table. For rejected input `color` and `field` differ on purpose: the
// active colour stays as saved while the field keeps what was typed.
struct HexCase {
    const char* name;
    const char* saved;     // highlight_color in the settings file
    const char* typed;     // typed into "Custom hex:" then Enter; "" types nothing
    const char* color;     // highlight_color afterwards
    const char* field;     // the field's text afterwards
    const char* menu;      // the menu's text afterwards
    bool saved_afterwards; // the file then holds `color`
};

class HighlightColour : public SettingsDialogTest, public ::testing::WithParamInterface<HexCase> {};

// Saves a colour, opens the dialog, optionally types a new one, then checks that the live style,
// the hex field, the menu and the file agree with the row.
TEST_P(HighlightColour, MenuAndCustomHexAgree) {
    const HexCase& param = GetParam();
    write_settings(SettingsMap{{"highlight_color", param.saved}});
    start();
    SettingsDialog& settings = open_dialog();
    if (*param.typed) {
        type_and_enter(settings.custom_hex_field(), QString::fromUtf8(param.typed));
    }
    EXPECT_EQ(gui_->style()->highlight_color, QString::fromUtf8(param.color));
    EXPECT_EQ(settings.custom_hex_field()->text(), QString::fromUtf8(param.field));
    EXPECT_EQ(settings.highlight_menu_text(), QString::fromUtf8(param.menu));
    const SettingsMap file = read_settings();
    // emphasis_box serves as a marker for a save. The test wrote highlight_color alone, so a
    // boolean here means the application has rewritten the file; if the key is absent, the
    // fallback is a map, which is not a boolean.
    EXPECT_EQ(file.value("emphasis_box", SettingsMap()).is_boolean(), param.saved_afterwards)
        << "an ignored colour saves nothing";
    EXPECT_EQ(file.value("highlight_color", std::string()),
              std::string(param.saved_afterwards ? param.color : param.saved));
}

// Accepted input is trimmed and upper-cased, then matched against the menu: "  #abcdef  " becomes
// "#ABCDEF", which has no named entry, so the menu reads "Custom". A saved colour is not
// normalised on opening, which is why "#00ffef" also shows "Custom" although "#00FFEF" is
// Turquoise. Input must be a hash and exactly six digits; anything else leaves colour, menu and
// file as they were.
INSTANTIATE_TEST_SUITE_P(
    Cases, HighlightColour,
    ::testing::Values(HexCase{"LowerCaseSavedColourOpensOnCustom", "#00ffef", "", "#00ffef",
                              "#00ffef", "Custom", false},
                      HexCase{"TypedNamedColourIsUpperCasedAndSelected", "#00FFEF", "#00ff00",
                              "#00FF00", "#00FF00", "Bright Green (#00FF00)", true},
                      HexCase{"SpacesAroundAreTrimmed", "#00FFEF", "  #abcdef  ", "#ABCDEF",
                              "#ABCDEF", "Custom", true},
                      HexCase{"WithoutHashIsIgnored", "#00FFEF", "00FF00", "#00FFEF", "00FF00",
                              "Turquoise (#00FFEF)", false},
                      HexCase{"ThreeDigitsAreIgnored", "#00FFEF", "#0F0", "#00FFEF", "#0F0",
                              "Turquoise (#00FFEF)", false},
                      HexCase{"AnInnerSpaceIsIgnored", "#00FFEF", "#00 FF00", "#00FFEF", "#00 FF00",
                              "Turquoise (#00FFEF)", false},
                      HexCase{"SevenDigitsAreIgnored", "#00FFEF", "#00FF00F", "#00FFEF", "#00FF00F",
                              "Turquoise (#00FFEF)", false}),
    [](const ::testing::TestParamInfo<HexCase>& info) { return std::string(info.param.name); });

// Runs on defaults, since no settings are written first. Each control is changed in turn, with the
// live value checked straight away and the file read once at the end.
TEST_F(SettingsDialogTest, PreferenceControlsChangeAndSaveAtOnce) {
    start();
    SettingsDialog& settings = open_dialog();
    settings.highlight_menu()->setCurrentIndex(6);
    // setCurrentIndex() does not emit textActivated, which Qt reserves for a choice by the user,
    // so the signal is sent by hand.
    emit settings.highlight_menu()->textActivated(settings.highlight_menu()->currentText());
    EXPECT_EQ(gui_->style()->highlight_color, QStringLiteral("#FF0000"));
    EXPECT_EQ(settings.custom_hex_field()->text(), QStringLiteral("#FF0000"));
    // Text that matches no entry falls back to #00FFEF instead of keeping the red chosen just
    // before. This is the last colour change, so it is also the value expected in the file.
    settings._on_highlight_change(QStringLiteral("Not a menu entry"));
    EXPECT_EQ(gui_->style()->highlight_color, QStringLiteral("#00FFEF"));

    // click() toggles and emits clicked as a user would; setChecked() would not emit clicked. All
    // three settings start on, so one click turns each off.
    settings.emphasis_box()->click();
    settings.emphasis_bold_box()->click();
    settings.hide_dupes_box()->click();
    EXPECT_FALSE(gui_->style()->emphasis_box);
    EXPECT_FALSE(gui_->style()->emphasis_bold);
    EXPECT_FALSE(gui_->search().hide_duplicates);

    // Sizes are clamped to a range: 100 becomes 48 here and 3 becomes 6 below. The field is
    // rewritten to show the size really in use.
    type_and_enter(settings.size_field(QStringLiteral("size_cite")), QStringLiteral("100"));
    EXPECT_EQ(gui_->style()->size_cite, 48);
    EXPECT_EQ(settings.size_field(QStringLiteral("size_cite"))->text(), QStringLiteral("48"));
    // Text that is not a number is replaced by 16 in the field, unlike a rejected custom colour,
    // which stays visible.
    type_and_enter(settings.size_field(QStringLiteral("size_tag")), QStringLiteral("abc"));
    EXPECT_EQ(settings.size_field(QStringLiteral("size_tag"))->text(), QStringLiteral("16"));
    // Leaving a field applies it too.
    QLineEdit* normal = settings.size_field(QStringLiteral("size_normal"));
    normal->setFocus();
    normal->setText(QStringLiteral("3"));
    settings.size_field(QStringLiteral("size_tag"))->setFocus();
    // Moving the focus may not deliver a focus-out event when the window is not active, so the
    // signal is emitted explicitly. Should both happen, the result is the same: 3 becomes 6, and 6
    // stays 6.
    emit normal->editingFinished();
    EXPECT_EQ(gui_->style()->size_normal, 6);

    emit settings.processor_menu()->textActivated(QStringLiteral("CardMirror"));
    EXPECT_EQ(gui_->output().processor, ProcessorMode::cardmirror);
    emit settings.font_menu()->textActivated(QStringLiteral("Times New Roman"));
    EXPECT_EQ(gui_->style()->font, QStringLiteral("Times New Roman"));
    emit settings.palette_menu()->textActivated(QStringLiteral("Redvane"));
    // This must be an ASSERT, because calling back() on an empty container in the next line would
    // be undefined.
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_.back().title, QStringLiteral("Restart required"));
    // Ticking this box stores false, as the setting is its inverse.
    settings.keep_light_box()->click();
    EXPECT_FALSE(gui_->style()->preview_apply_dark);
    settings.read_mode_box()->click();
    EXPECT_TRUE(gui_->style()->read_mode_default);

    const SettingsMap file = read_settings();
    EXPECT_EQ(file["highlight_color"], "#00FFEF");
    EXPECT_EQ(file["emphasis_box"], false);
    EXPECT_EQ(file["emphasis_bold"], false);
    EXPECT_EQ(file["hide_duplicates"], false);
    EXPECT_EQ(file["size_cite"], 48);
    EXPECT_EQ(file["size_normal"], 6);
    EXPECT_EQ(file["processor"], "cardmirror");
    EXPECT_EQ(file["font"], "Times New Roman");
    EXPECT_EQ(file["palette"], "Redvane");
    EXPECT_EQ(file["preview_apply_dark"], false);
    EXPECT_EQ(file["read_mode_default"], true);
}

// Both addresses are saved to show that server_url wins over default_server_url while it is set.
TEST_F(SettingsDialogTest, LoginFieldsAlwaysOpenOnAdminAndAnEmptyPassword) {
    write_settings(SettingsMap{{"server_url", "https://cards.example"},
                               {"default_server_url", "http://10.0.0.2:9000"}});
    start();
    SettingsDialog& first = open_dialog();
    EXPECT_EQ(first.url_field()->text(), QStringLiteral("https://cards.example"));
    first.username_field()->setText(QStringLiteral("coach"));
    first.password_field()->setText(QStringLiteral("secret"));
    EXPECT_EQ(first.password_field()->echoMode(), QLineEdit::Password);
    // 8226 is the decimal form of U+2022, the bullet character.
    EXPECT_TRUE(first.styleSheet().contains(QStringLiteral("lineedit-password-character: 8226")))
        << "every character shows as a bullet";
    // Opening again destroys the first dialog, so `first` must not be used from here on. The new
    // one shows that neither the typed user name nor the password carries over.
    SettingsDialog& second = open_dialog();
    EXPECT_EQ(second.username_field()->text(), QStringLiteral("admin"));
    EXPECT_TRUE(second.password_field()->text().isEmpty());

    // With the current address cleared, the next dialog falls back to default_server_url.
    gui_->server().set(&ServerConnectionValues::url, QString());
    EXPECT_EQ(open_dialog().url_field()->text(), QStringLiteral("http://10.0.0.2:9000"))
        << "the default address is a setting";
}

TEST_F(SettingsDialogTest, ConnectChecksFieldsAndShowsEachOutcome) {
    start();
    SettingsDialog& settings = open_dialog();
    // A user name of blanks counts as missing, so the check works on trimmed text. The address
    // field is already filled in by default.
    settings.username_field()->setText(QStringLiteral("   "));
    settings.password_field()->setText(QStringLiteral("pw"));
    settings.connect_button()->click();
    EXPECT_EQ(settings.connection_status_text(), QStringLiteral("All fields are required"));
    EXPECT_EQ(settings.connection_status_color_key(), QStringLiteral("db_stale"));
    EXPECT_TRUE(session_.logins.empty()) << "nothing is sent";

    settings.url_field()->setText(QStringLiteral("  http://host:1//  "));
    settings.username_field()->setText(QStringLiteral("  coach "));
    settings.password_field()->setText(QStringLiteral(" pass word "));
    // Enter in the password field logs in, like the Connect button.
    QTest::keyClick(settings.password_field(), Qt::Key_Return);
    ASSERT_EQ(session_.logins.size(), 1U);
    EXPECT_EQ(session_.logins[0].url, QStringLiteral("http://host:1"));
    EXPECT_EQ(session_.logins[0].username, QStringLiteral("coach"));
    EXPECT_EQ(session_.logins[0].password, QStringLiteral(" pass word "));
    EXPECT_EQ(settings.connection_status_text(), QStringLiteral("Connecting..."));
    EXPECT_EQ(settings.connection_status_color_key(), QStringLiteral("chrome_fg"));
    // The session has not answered yet, so this click must not add a second entry to `logins`.
    settings.connect_button()->click();
    EXPECT_EQ(session_.logins.size(), 1U) << "one login at a time";
    EXPECT_FALSE(settings.disconnect_button()->isEnabled()) << "no logout during a login";

    session_.answer(false, QStringLiteral("Invalid username or password"));
    EXPECT_EQ(settings.connection_status_text(),
              QStringLiteral("Failed: Invalid username or password"));
    EXPECT_EQ(settings.connection_status_color_key(), QStringLiteral("db_stale"));

    // The fields are left as they were, so this also shows that a failed login can be retried at
    // once: answer() needs the callback that a new login stores.
    settings.connect_button()->click();
    session_.answer(true, QStringLiteral("12ms"));
    EXPECT_EQ(settings.connection_status_text(), QStringLiteral("Connected \u2014 12ms"));
    EXPECT_EQ(settings.connection_status_color_key(), QStringLiteral("db_ready"));

    // click() does nothing on a disabled button, so the count of one also proves that the button
    // works again after the login. The fake's `connected` flag is still false here, so that cannot
    // depend on it.
    settings.disconnect_button()->click();
    EXPECT_EQ(session_.disconnects, 1);
    EXPECT_EQ(settings.connection_status_text(), QStringLiteral("Disconnected"));
    EXPECT_EQ(settings.connection_status_color_key(), QStringLiteral("db_stale"));
}

// The callback lives in the session and outlasts the dialog. It must notice that the dialog is
// gone and not touch it; the test passes by getting through answer() without a crash.
TEST_F(SettingsDialogTest, ALoginThatEndsAfterTheDialogClosedIsHarmless) {
    start();
    open_dialog().password_field()->setText(QStringLiteral("pw"));
    dialog_->do_connect();
    dialog_.reset();
    session_.answer(true, QStringLiteral("5ms"));
    SUCCEED();
}

TEST_F(SettingsDialogTest, OpenedWhileConnectedShowsTheServer) {
    start();
    // These are set before the dialog is built because the fake sends no notice of a change; the
    // dialog has to ask for the state when it opens.
    session_.connected = true;
    session_.url = QStringLiteral("http://127.0.0.1:4242");
    EXPECT_EQ(open_dialog().connection_status_text(),
              QStringLiteral("Connected to http://127.0.0.1:4242"));
    EXPECT_EQ(dialog_->connection_status_color_key(), QStringLiteral("db_ready"));
}

TEST_F(SettingsDialogTest, HowToHeadingsAndAboutVersion) {
    start();
    SettingsDialog& settings = open_dialog();
    const QTextDocument* text = settings.how_to_text()->document();
    QStringList headings;
    QStringList bold_words;
    // Walks the text block by block and, inside each, fragment by fragment, a fragment being a run
    // of characters with one format. Bold runs at 11 points are taken as headings and other bold
    // runs as emphasised words.
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().fontWeight() < QFont::Bold) {
                continue;
            }
            if (fragment.charFormat().font().pointSize() == 11) {
                headings.append(fragment.text());
                EXPECT_EQ(block.blockFormat().topMargin(), 8);
                EXPECT_EQ(block.blockFormat().bottomMargin(), 2);
            } else {
                bold_words.append(fragment.text());
            }
        }
    }
    EXPECT_EQ(headings,
              (QStringList{QStringLiteral("Getting connected"),
                           QStringLiteral("Choosing what to search"), QStringLiteral("Searching"),
                           QStringLiteral("Filtering & sorting"), QStringLiteral("Read Mode"),
                           QStringLiteral("Processor mode: Word, CardMirror, or Both"),
                           QStringLiteral("Sending cards"), QStringLiteral("Tips")}));
    EXPECT_EQ(bold_words, (QStringList{QStringLiteral("Word"), QStringLiteral("CardMirror"),
                                       QStringLiteral("Both")}));
    EXPECT_TRUE(settings.how_to_text()->isReadOnly());
    // toPlainText() puts one newline between blocks, so this shows that the "Tips" heading sits in
    // a block of its own with no empty paragraph around it; the gaps come from the block margins
    // checked above.
    EXPECT_TRUE(text->toPlainText().contains(
        QStringLiteral("Open Doc downloads the source .docx.\nTips\nFont sizes for the preview")));

    QStringList about;
    for (const QLabel* label : settings.tabs()->widget(3)->findChildren<QLabel*>()) {
        about.append(label->text());
    }
    // Guards the indexing below, which reads up to about[2].
    ASSERT_GE(about.size(), 3);
    EXPECT_EQ(about[0], QStringLiteral("Tolvaris' Library"));
    EXPECT_EQ(about[2], QStringLiteral("Version 6.6 BETA\n"));
}

// Saves one picture per tab for people to look at. Nothing compares the pixels; the test fails
// only if the folder cannot be made or a picture cannot be saved.
TEST_F(SettingsDialogTest, ScreenshotsOfTheFourTabs) {
    const QString shots = QStringLiteral(TOLVARIS_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(shots));
    start();
    SettingsDialog& settings = open_dialog();
    settings.show();
    // The order must match the tab order, as the same index picks both the tab and the file name.
    const char* const names[] = {"preferences", "database", "how_to", "about"};
    for (int tab_idx = 0; tab_idx < 4; ++tab_idx) {
        settings.tabs()->setCurrentIndex(tab_idx);
        // Lets Qt handle the events queued by the tab switch before the picture is taken.
        QCoreApplication::processEvents();
        const QString path =
            QDir(shots).filePath(QStringLiteral("settings_") + QString::fromUtf8(names[tab_idx]) +
                                 QStringLiteral(".png"));
        // Removes the picture of an earlier run first, so a failed save cannot leave an old one
        // that looks current. The result is ignored because there may be no such file.
        QFile::remove(path);
        EXPECT_TRUE(settings.grab().save(path)) << path.toStdString();
    }
}

} // namespace
} // namespace tolvaris::testing

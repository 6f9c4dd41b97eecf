/*
 * Runs the main window through AppFixture and checks how settings travel from the JSON file to the
 * widgets and back. A test that needs stored settings calls write_settings() before start(),
 * because the window takes them up as it starts. It then looks at the live style, output, server
 * and library values, or calls a change method such as _change_font(). Saved values are read again
 * from disk with read_settings(), so the file itself is checked and not just memory. In several
 * tests the mere existence of the file is the sign that something was saved.
 */
#include "app_fixture.h"

#include "app/settings/palettes.h"
#include "app/window/widgets.h"
#include "store/document_database.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>

namespace tolvaris::testing {
namespace {

using WindowTest = AppFixture;

TEST_F(WindowTest, StartsWithEveryDefaultWithoutASettingsFile) {
    tolvarisGUI& app = start();
    EXPECT_EQ(app.style()->palette_name, QStringLiteral("Classic"));
    EXPECT_FALSE(app.style()->dark_mode);
    EXPECT_EQ(app.style()->font, QStringLiteral("Calibri"));
    EXPECT_EQ(app.output().processor, ProcessorMode::word);
    // The five sizes are compared as one vector, so a failure prints the whole set and not just
    // the first size that differs.
    EXPECT_EQ((std::vector<int>{app.style()->size_tag, app.style()->size_cite,
                                app.style()->size_underline, app.style()->size_emphasis,
                                app.style()->size_normal}),
              (std::vector<int>{16, 13, 13, 13, 11}));
    EXPECT_EQ(app.style()->highlight_color, QStringLiteral("#00FFEF"));
    EXPECT_FALSE(app.read_mode_var);
    EXPECT_TRUE(app.search().hide_duplicates);
    EXPECT_TRUE(app.server()->url.isEmpty());
    EXPECT_TRUE(app.library()->directory.isEmpty());
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Tolvaris' Library (v.6.6 BETA) \u2014 Word"));
    EXPECT_EQ(app.header().title_label()->font().family(), QStringLiteral("Georgia"))
        << "no title font shipped";
    // The dash stands in for the number until there is a ping result to show.
    EXPECT_EQ(app.header().ping_label()->text(), QStringLiteral("Server Ping: \u2014 ms"));
    EXPECT_EQ(app.header().db_status_label()->text(), QStringLiteral("No database loaded"));
    EXPECT_TRUE(app.header().db_status_label()->styleSheet().contains(QStringLiteral("#D97706")));
    EXPECT_TRUE(app.status_bar().status().isEmpty());
    EXPECT_EQ(app.search_bar().search_box()->placeholderText(), app.search_placeholder());
    EXPECT_EQ(app.search_bar().find_control()->value(), QStringLiteral("Cards"));
    EXPECT_EQ(app.search_bar().text_control()->value(), QStringLiteral("UL Only"));
    EXPECT_EQ(app.search_bar().sort_control()->value(), QStringLiteral("Relv"));
    EXPECT_EQ(app.button_bar().read_mode_control()->value(), QStringLiteral("Off"));
    EXPECT_FALSE(app.search_bar().cancel_button()->isEnabled());
    EXPECT_TRUE(app.header().update_button()->isEnabled());
    EXPECT_FALSE(QFile::exists(settings_path())) << "nothing is written before the first change";
}

// Builds the window by hand because the resource directory has to be in GuiOptions before the
// constructor runs. With it the title uses the shipped font; the test above, which goes through
// start(), expects Georgia instead.
TEST_F(WindowTest, ShippedTitleFontAndIconAreUsed) {
    window_ = std::make_unique<QMainWindow>();
    GuiOptions options;
    options.settings_path = settings_path();
    options.credentials = credentials_;
    options.resource_dir = QStringLiteral(TOLVARIS_RESOURCE_DIR);
    gui_ = new tolvarisGUI(window_.get(), options);
    EXPECT_EQ(gui_->title_font(), QStringLiteral("UnifrakturMaguntia"));
    EXPECT_EQ(gui_->header().title_label()->font().family(), QStringLiteral("UnifrakturMaguntia"));
    EXPECT_FALSE(window_->windowIcon().isNull());
    // A QIcon made from a file name is not null even if the file can't be read, so isNull() alone
    // would prove little. A non-empty size list shows that an image was really loaded.
    EXPECT_FALSE(window_->windowIcon().availableSizes().isEmpty());
}

// One settings file and what the window should make of it. The expected palette, font and
// processor are checked twice, once in the running window and once in the file after a save.
struct StartCase {
    // Also becomes the end of the test's name, so it must be unique and hold just letters, digits
    // and underscores.
    const char* name;
    const char* settings;
    const char* palette;   // palette_name after start
    const char* chrome_bg; // colour actually shown
    const char* font;
    const char* processor;
};

class SettingsAtStart : public AppFixture, public ::testing::WithParamInterface<StartCase> {};

TEST_P(SettingsAtStart, FallBackAndAreWrittenBackAsTheyShouldBe) {
    const StartCase& param = GetParam();
    write_settings(SettingsMap::parse(param.settings));
    tolvarisGUI& app = start();
    EXPECT_EQ(app.style()->palette_name, QString::fromUtf8(param.palette));
    EXPECT_EQ(app.color("chrome_bg"), QString::fromUtf8(param.chrome_bg));
    EXPECT_EQ(app.style()->font, QString::fromUtf8(param.font));
    EXPECT_EQ(processor_name(app.output().processor), QString::fromUtf8(param.processor));

    // Saving straight after the start, with no change in between, shows which fallbacks reach the
    // file. An unknown font is replaced there, while an unknown palette name is kept.
    app._save_settings();
    const SettingsMap saved = read_settings();
    EXPECT_EQ(saved["palette"], param.palette);
    EXPECT_EQ(saved["font"], param.font);
    EXPECT_EQ(saved["processor"], param.processor);
    const SettingsMap original = SettingsMap::parse(param.settings);
    // Two of the cases carry this key, and just those can be compared. A save must leave its value
    // alone even though the palette is now stored under its own key.
    if (original.contains("dark_mode")) {
        EXPECT_EQ(saved["dark_mode"], original["dark_mode"]) << "the legacy key is carried over";
    }
}

// A lone dark_mode of true selects Catppuccin, but an explicit palette wins over it. "Neon" keeps
// its name while the colour shown is #F0EAD6, the same as in the Classic cases. Processor names in
// the file match by exact case: "both" is accepted, but "CardMirror" falls back to word because
// the stored form is "cardmirror".
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsAtStart,
    ::testing::Values(StartCase{"LegacyDarkMode", R"({"dark_mode": true})", "Catppuccin", "#1E1E2E",
                                "Calibri", "word"},
                      StartCase{"PaletteWinsOverDarkMode",
                                R"({"dark_mode": true, "palette": "Ocean"})", "Ocean", "#0F2027",
                                "Calibri", "word"},
                      StartCase{"UnknownPaletteShowsClassicKeepsName", R"({"palette": "Neon"})",
                                "Neon", "#F0EAD6", "Calibri", "word"},
                      StartCase{"UnknownFont", R"({"font": "Comic Sans"})", "Classic", "#F0EAD6",
                                "Calibri", "word"},
                      StartCase{"KnownFont", R"({"font": "Arial", "processor": "both"})", "Classic",
                                "#F0EAD6", "Arial", "both"},
                      StartCase{"CapitalisedProcessor", R"({"processor": "CardMirror"})", "Classic",
                                "#F0EAD6", "Calibri", "word"}),
    [](const auto& info) { return std::string(info.param.name); });

// The window and the preview take their colours from separate maps. With Ocean and
// preview_apply_dark off, pane_bg is #0A1A24 for the window but #FAFAFA for the preview, and the
// pane's style sheet must carry the latter.
TEST_F(WindowTest, KeepPreviewLightGivesClassicPreviewUnderADarkPalette) {
    write_settings(SettingsMap{{"palette", "Ocean"}, {"preview_apply_dark", false}});
    tolvarisGUI& app = start();
    EXPECT_TRUE(app.style()->dark_mode);
    EXPECT_EQ(app.color("pane_bg"), QStringLiteral("#0A1A24"));
    EXPECT_EQ(app.style()->preview_colors.value(QStringLiteral("pane_bg")),
              QStringLiteral("#FAFAFA"));
    EXPECT_TRUE(app.preview_pane().styleSheet().contains(QStringLiteral("#FAFAFA")));
}

TEST_F(WindowTest, SaveKeepsUnknownKeysAndOrderAndNeverWritesTheToken) {
    // The old file mixes an unknown key, a token in plain text, nested data and a size stored as a
    // string, so that one save has to deal with all of them.
    write_settings(SettingsMap::parse(
        R"({"future_key": {"x": [1, 2]}, "palette": "Lamplight", "server_token": "secret-from-old-file",
            "collection_selection": {"A": {"checked": true, "subs": {}}}, "size_tag": "18"})"));
    tolvarisGUI& app = start();
    EXPECT_EQ(app.server()->token, QStringLiteral("secret-from-old-file"));
    EXPECT_EQ(app.style()->size_tag, 18);
    app._save_settings();

    const SettingsMap saved = read_settings();
    std::vector<std::string> keys;
    for (const auto& item : saved.items()) {
        keys.push_back(item.key());
    }
    // The first four keys keep the order they had in the old file, with server_token dropped from
    // between palette and collection_selection. The other fourteen were absent, so the save
    // appends them in its own fixed order. Adding a setting, or moving one in the save code, means
    // changing this list too.
    const std::vector<std::string> expected = {"future_key",
                                               "palette",
                                               "collection_selection",
                                               "size_tag",
                                               "directory",
                                               "font",
                                               "processor",
                                               "size_cite",
                                               "size_underline",
                                               "size_emphasis",
                                               "size_normal",
                                               "server_url",
                                               "read_mode_default",
                                               "preview_apply_dark",
                                               "highlight_color",
                                               "emphasis_box",
                                               "emphasis_bold",
                                               "hide_duplicates"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(saved["future_key"], SettingsMap::parse(R"({"x": [1, 2]})"));
    EXPECT_EQ(saved["collection_selection"]["A"]["checked"], true);
    // The file held the string "18"; the save writes back the number 18 in the same position.
    EXPECT_EQ(saved["size_tag"], 18);
    EXPECT_FALSE(saved.contains("server_token"));
    EXPECT_EQ(credentials_->read_token(), QStringLiteral("secret-from-old-file"))
        << "the token moves to the credential store";
}

// filePath() just builds a path, so the folder does not exist when the window starts. Saving an
// empty directory means the next start won't look for it again.
TEST_F(WindowTest, RemovedDirectoryIsNotOpenedAndIsSavedEmpty) {
    const QString gone = temp_dir_.filePath(QStringLiteral("gone"));
    write_settings(SettingsMap{{"directory", gone.toStdString()}});
    tolvarisGUI& app = start();
    EXPECT_TRUE(app.library()->directory.isEmpty());
    EXPECT_EQ(app.db_status_var, QStringLiteral("No database loaded"));
    app._save_settings();
    EXPECT_EQ(read_settings()["directory"], "");
}

// With a server address in the settings, the folder exists and is remembered but no database is
// opened from it. Compare the test above, where a missing folder is forgotten: here the path must
// survive a save.
TEST_F(WindowTest, ServerAddressKeepsTheRememberedDirectoryClosed) {
    ASSERT_TRUE(QDir(temp_dir_.path()).mkdir(QStringLiteral("lib")));
    write_settings(
        SettingsMap{{"directory", temp_dir_.filePath(QStringLiteral("lib")).toStdString()},
                    {"server_url", "http://127.0.0.1:9"}});
    tolvarisGUI& app = start();
    EXPECT_EQ(app.library()->directory, temp_dir_.filePath(QStringLiteral("lib")))
        << "remembered for Disconnect";
    EXPECT_EQ(app.library()->db, nullptr);
    EXPECT_EQ(app.db_status_var, QStringLiteral("No database loaded"));
    app._save_settings();
    EXPECT_EQ(read_settings()["directory"], temp_dir_.filePath(QStringLiteral("lib")).toStdString())
        << "a start in server mode keeps the local folder in the settings file";
    EXPECT_TRUE(app.header().update_button()->isEnabled())
        << "not connected yet: the local library stays usable";
    // The flag is set by hand, so no server is needed. After update_local_controls() the update
    // and folder buttons, which act on the local library, must be off.
    app.server().set(&ServerConnectionValues::connected, true);
    app.update_local_controls();
    EXPECT_FALSE(app.header().update_button()->isEnabled());
    EXPECT_FALSE(app.header().folder_button()->isEnabled());
}

// Text typed into a size field, the text the field should show afterwards, the size kept in the
// style, and whether a settings file should appear.
struct SizeCase {
    const char* typed;
    const char* shown;
    int stored;
    bool saves;
};

class SizeChange : public AppFixture, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeChange, ParsesClampsAndSavesOnlyRealChanges) {
    tolvarisGUI& app = start();
    // The entry is passed in and rewritten in place, so the same variable holds first the typed
    // text and then the corrected one. It must therefore be a named variable and not a temporary.
    QString entry = QString::fromUtf8(GetParam().typed);
    app._apply_size_change(QStringLiteral("size_cite"), entry);
    EXPECT_EQ(entry, QString::fromUtf8(GetParam().shown));
    EXPECT_EQ(app.style()->size_cite, GetParam().stored);
    // No settings file exists after a plain start, so finding one here means that the size change
    // saved it.
    EXPECT_EQ(QFile::exists(settings_path()), GetParam().saves);
    if (GetParam().saves) {
        EXPECT_EQ(read_settings()["size_cite"], GetParam().stored);
    }
}

// The size starts at 13 and the limits are 6 and 48. "abc" doesn't parse, so the field goes back
// to "13"; " 13 " parses to the current size. Neither is a change, so neither saves. "100" is cut
// to 48 and "3" raised to 6, and both are saved because the result differs from 13.
INSTANTIATE_TEST_SUITE_P(Entries, SizeChange,
                         ::testing::Values(SizeCase{"abc", "13", 13, false},
                                           SizeCase{"100", "48", 48, true},
                                           SizeCase{"3", "6", 6, true},
                                           SizeCase{" 13 ", "13", 13, false},
                                           SizeCase{"20", "20", 20, true}));

TEST_F(WindowTest, ProcessorChangeSetsModeTitleAndStatusText) {
    tolvarisGUI& app = start();
    app._change_processor(QStringLiteral("Both"));
    EXPECT_EQ(app.output().processor, ProcessorMode::both);
    EXPECT_EQ(app.status_bar().status(),
              QStringLiteral("Mode: Both. Preview a card and press ` or Ctrl+C to paste to Word or "
                             "copy for CardMirror."));
    // The document name is set directly, without Word, so the title has to be refreshed by hand
    // before the arrow and name appear in it.
    app.output().active_word_doc_name = QStringLiteral("1AC.docx");
    app._update_title();
    EXPECT_EQ(window_->windowTitle(),
              QStringLiteral("Tolvaris' Library (v.6.6 BETA) \u2014 Both \u2192 1AC.docx"));
    app._change_processor(QStringLiteral("CardMirror"));
    EXPECT_EQ(app.status_bar().status(),
              QStringLiteral(
                  "Mode: CardMirror. Preview a card and press Ctrl+C to copy for CardMirror."));
    // The document name set above is not shown in this mode, since nothing is pasted into Word.
    EXPECT_EQ(window_->windowTitle(),
              QStringLiteral("Tolvaris' Library (v.6.6 BETA) \u2014 CardMirror"));
    EXPECT_EQ(read_settings()["processor"], "cardmirror");
    // An unknown name selects word; it does not leave the previous mode, CardMirror, in place.
    app._change_processor(QStringLiteral("nonsense"));
    EXPECT_EQ(app.output().processor, ProcessorMode::word);
}

TEST_F(WindowTest, FontChangeAcceptsOnlyOfferedFonts) {
    tolvarisGUI& app = start();
    app._change_font(QStringLiteral("Papyrus"));
    EXPECT_EQ(app.style()->font, QStringLiteral("Calibri"));
    // Checked before the accepted change below, which creates the file. A refused font must
    // neither alter the style nor cause a save.
    EXPECT_FALSE(QFile::exists(settings_path()));
    app._change_font(QStringLiteral("Times New Roman"));
    EXPECT_EQ(app.style()->font, QStringLiteral("Times New Roman"));
    EXPECT_EQ(app.header().db_status_label()->font().family(), tolvarisGUI::UI_FONT)
        << "the card font is for cards only";
    EXPECT_EQ(read_settings()["font"], "Times New Roman");
}

} // namespace
} // namespace tolvaris::testing

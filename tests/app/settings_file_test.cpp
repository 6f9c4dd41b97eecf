/*
 * Checks the palette table, the lenient conversion of single settings values, and the settings
 * file together with the choice of its folder. The value tests parse small JSON texts and compare
 * the converted result, so they touch no disk. The file tests write with write_settings_file and
 * read back with load_settings_file inside temporary folders that vanish with the test. The
 * location tests pass an executable folder and a configuration folder to resolve_settings_location
 * and compare the read and write paths it returns.
 */
#include "app/settings/palettes.h"
#include "app/settings/settings_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvaris {
namespace {

TEST(Palettes, NineNamedPalettesEachWithEveryKey) {
    // front() and back() below are invalid on an empty list, so a wrong count has to end the test
    // here.
    ASSERT_EQ(palette_names().size(), 9);
    EXPECT_EQ(palette_names().front(), QStringLiteral("Classic"));
    EXPECT_EQ(palette_names().back(), QStringLiteral("Redvane"));
    EXPECT_EQ(palette_color_keys().size(), 31);
    for (const QString& name : palette_names()) {
        const Palette& palette = palette_named(name);
        EXPECT_EQ(palette.name, name);
        // Classic is the one light palette; the other eight must report themselves as dark.
        EXPECT_EQ(palette.is_dark, name != QStringLiteral("Classic")) << name.toStdString();
        for (const QString& key : palette_color_keys()) {
            // A colour is "#" plus six hex digits, so 7 characters. A key the palette lacks yields
            // an empty string and fails with size 0.
            EXPECT_EQ(palette.colors.value(key).size(), 7)
                << name.toStdString() << key.toStdString();
        }
    }
    // Hex digits keep the case they are written in.
    EXPECT_EQ(palette_named(QStringLiteral("Academia")).colors.value(QStringLiteral("chrome_fg")),
              QStringLiteral("#d5c5ae"));
    EXPECT_EQ(
        palette_named(QStringLiteral("Redvane")).colors.value(QStringLiteral("badge_freq_bg")),
        QStringLiteral("#FF2020"));
    // An unknown name yields the Classic palette, so a caller gets a full set of colours for it.
    EXPECT_EQ(palette_named(QStringLiteral("No Such")).name, QStringLiteral("Classic"));
}

struct TruthCase {
    const char* json;
    bool expected;
};

class TruthValue : public ::testing::TestWithParam<TruthCase> {};

TEST_P(TruthValue, FollowsTheLooseTruthRule) {
    EXPECT_EQ(truth_value(SettingsMap::parse(GetParam().json)), GetParam().expected)
        << GetParam().json;
}

// The text "no" is true because a string counts by being non-empty, not by its meaning. In the
// same way [0] is true for having one element, although 0 alone is false.
INSTANTIATE_TEST_SUITE_P(Values, TruthValue,
                         ::testing::Values(TruthCase{"false", false}, TruthCase{"0", false},
                                           TruthCase{"0.0", false}, TruthCase{"\"\"", false},
                                           TruthCase{"[]", false}, TruthCase{"{}", false},
                                           TruthCase{"null", false}, TruthCase{"true", true},
                                           TruthCase{"2", true}, TruthCase{"\"no\"", true},
                                           TruthCase{"[0]", true}, TruthCase{"{\"a\":0}", true}));

TEST(WholeNumber, AcceptsNumbersAndDecimalTextOnly) {
    EXPECT_EQ(whole_number(SettingsMap::parse("14"), 1), 14);
    EXPECT_EQ(whole_number(SettingsMap::parse("-3"), 1), -3);
    EXPECT_EQ(whole_number(SettingsMap::parse("\" 20 \""), 1), 20);
    // The fraction is cut off, not rounded: 12.7 gives 12, where rounding would give 13.
    EXPECT_EQ(whole_number(SettingsMap::parse("12.7"), 1), 12);
    EXPECT_EQ(whole_number(SettingsMap::parse("\"abc\""), 1), 1);
    // 1e300 and 99999999999 both exceed 2147483647, the largest signed 32-bit value. They give the
    // fallback, not a clamped or wrapped number.
    EXPECT_EQ(whole_number(SettingsMap::parse("1e300"), 1), 1);
    EXPECT_EQ(whole_number(SettingsMap::parse("99999999999"), 1), 1);
    // The different fallback shows that the caller's own value comes back, not a fixed 1.
    EXPECT_EQ(whole_number(SettingsMap::parse("null"), 5), 5);
}

TEST(SettingsFile, WritesTwoSpaceAsciiAndReadsItBackInOrder) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tolvaris_settings.json"));
    SettingsMap settings = SettingsMap::object();
    // zeta goes in before alpha on purpose: a map sorted by key would swap them and fail both the
    // byte comparison and the check of the first key.
    settings["zeta"] = "Gr\xc3\xbc\xc3\x9f \xe2\x80\x94 done"; // "Grüß — done"
    settings["alpha"] = 1;
    ASSERT_TRUE(write_settings_file(path, settings));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes,
              QByteArray("{\n  \"zeta\": \"Gr\\u00fc\\u00df \\u2014 done\",\n  \"alpha\": 1\n}"));
    const SettingsMap back = load_settings_file(path);
    EXPECT_EQ(back.begin().key(), "zeta");
    EXPECT_EQ(back, settings);
}

TEST(SettingsFile, AnythingButAnObjectReadsAsEmpty) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.json"));
    EXPECT_TRUE(load_settings_file(path).empty()); // missing
    for (const QByteArray& text :
         {QByteArray("{ broken"), QByteArray("[1, 2]"), QByteArray("7"), QByteArray("")}) {
        QFile file(path);
        // Truncate removes the text of the previous round, which would otherwise leave its tail
        // behind a shorter one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        const SettingsMap loaded = load_settings_file(path);
        // An empty array would also pass empty(), so the type is checked as well.
        EXPECT_TRUE(loaded.is_object() && loaded.empty()) << text.constData();
    }
}

TEST(SettingsLocation, BesideTheExecutableWhenThatFolderIsWritable) {
    QTemporaryDir exe_dir;
    QTemporaryDir config_dir;
    const SettingsLocation location = resolve_settings_location(exe_dir.path(), config_dir.path());
    EXPECT_EQ(location.write_path,
              QDir(exe_dir.path()).filePath(QStringLiteral("tolvaris_settings.json")));
    EXPECT_EQ(location.read_path, location.write_path);
    // Hidden entries are listed too, so a leftover whose name starts with a dot would be noticed.
    EXPECT_TRUE(QDir(exe_dir.path())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty())
        << "the write probe is removed again";
}

TEST(SettingsLocation, ConfigFolderWhenTheExecutableFolderCannotBeWritten) {
    QTemporaryDir config_dir;
    const QString fallback =
        QDir(config_dir.path()).filePath(QStringLiteral("tolvaris_settings.json"));
    // /proc accepts no new files, not even from root.
    const SettingsLocation location =
        resolve_settings_location(QStringLiteral("/proc"), config_dir.path());
    EXPECT_EQ(location.write_path, fallback);
    EXPECT_EQ(location.read_path, fallback);

    // The fallback file is written even when its folder does not exist yet.
    const QString nested =
        QDir(config_dir.path()).filePath(QStringLiteral("a/b/tolvaris_settings.json"));
    EXPECT_TRUE(write_settings_file(nested, SettingsMap{{"font", "Arial"}}));
    EXPECT_EQ(load_settings_file(nested)["font"], "Arial");
}

} // namespace
} // namespace tolvaris

// Discovery, outline-level repair and pandoc conversion, on documents built
// in code.

#include "docx_builder.h"
#include "index/index_builder.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

namespace tolvaris {
namespace {

using testing::DocxBuilder;
using testing::DocxParagraph;
using testing::DocxRun;

// Creates missing parent folders first, so a test can name a file in a tree that does not exist
// yet. The path is returned so the call can stand directly as an argument to the function under
// test.
QString touch(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

TEST(FindDocxFiles, WalksEveryFolderAndSkipsOwnerFiles) {
    QTemporaryDir dir;
    const QString root = dir.path();
    touch(root + QStringLiteral("/Aff.docx"));
    // This name ends in .docx too, so the extension alone cannot exclude it. Word puts such a ~$
    // file beside a document that is open.
    touch(root + QStringLiteral("/~$Aff.docx"));
    touch(root + QStringLiteral("/notes.txt"));
    touch(root + QStringLiteral("/Aff.docx.bak"));
    touch(root + QStringLiteral("/sub/Neg.docx"));
    // On Unix a leading dot makes the folder hidden, and Qt directory listings leave hidden
    // entries out unless asked for them.
    touch(root + QStringLiteral("/sub/deeper/.hidden/Old.docx"));
    QStringList found = IndexBuilder()._find_docx_files(root);
    // The search may return files in whatever order the file system lists them. The sort is
    // case-sensitive, which puts sub/Neg.docx before sub/deeper because N has a lower code than d.
    found.sort();
    EXPECT_EQ(found, (QStringList{root + QStringLiteral("/Aff.docx"),
                                  root + QStringLiteral("/sub/Neg.docx"),
                                  root + QStringLiteral("/sub/deeper/.hidden/Old.docx")}));
    EXPECT_TRUE(IndexBuilder()._find_docx_files(root + QStringLiteral("/missing")).isEmpty());
}

// --- Outline-level repair ---------------------------------------------------

struct ZipEntry {
    QString name;
    zip_int32_t method = 0;
    time_t mtime = 0;
    QByteArray bytes;
};

// Reads the entries in their stored order, decompressed, so two packages can be compared position
// by position. An archive that cannot be opened gives an empty list.
QList<ZipEntry> read_zip(const QString& path) {
    QList<ZipEntry> entries;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, nullptr);
    if (archive == nullptr)
        return entries;
    for (zip_int64_t index = 0; index < zip_get_num_entries(archive, 0); ++index) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat);
        // stat.size is the uncompressed size and zip_fread delivers uncompressed data, so the
        // buffer has exactly the room needed.
        QByteArray bytes(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
        zip_fread(file, bytes.data(), stat.size);
        zip_fclose(file);
        // The name in stat belongs to the archive; fromUtf8 copies it, so the entry stays valid
        // after zip_discard.
        entries.append({QString::fromUtf8(stat.name), static_cast<zip_int32_t>(stat.comp_method),
                        stat.mtime, bytes});
    }
    zip_discard(archive);
    return entries;
}

// Gives an empty array when the archive cannot be read or has no such part, so a check for
// expected text then fails.
QByteArray document_part(const QString& path) {
    for (const ZipEntry& entry : read_zip(path)) {
        if (entry.name == QLatin1String("word/document.xml"))
            return entry.bytes;
    }
    return {};
}

// Outline levels count from 0 while heading styles count from 1, so level 3 is expected to become
// Heading4.
struct RepairCase {
    const char* name;
    const char* style;   // "" for no style reference
    const char* level;   // the outline level written
    const char* written; // the paragraph properties after repair; nullptr: no repair
};

class OutlineRepair : public ::testing::TestWithParam<RepairCase> {};

// A null written value means the repair must decline, leaving no copy and no new temporary folder.
// Otherwise the copy is opened as a ZIP archive and its XML is searched for the expected
// properties.
TEST_P(OutlineRepair, RestylesOnlyShallowLevelsWithoutHeadingStyle) {
    const RepairCase& param = GetParam();
    QTemporaryDir dir;
    const testing::ScopedTempRoot temp;
    const QString source = dir.filePath(QStringLiteral("Brief One.docx"));
    DocxBuilder doc;
    doc.text(QStringLiteral("intro"));
    doc.paragraph(DocxParagraph(QString::fromUtf8(param.style), {{QStringLiteral("Outlined")}},
                                QString::fromUtf8(param.level)));
    ASSERT_TRUE(doc.write(source));

    const std::optional<QString> copy = IndexBuilder()._fix_outline_levels(source);
    if (param.written == nullptr) {
        EXPECT_FALSE(copy.has_value());
        EXPECT_TRUE(temp.entries().isEmpty()) << "no folder is made when nothing needs repair";
        return;
    }
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(QFileInfo(*copy).fileName(), QStringLiteral("Brief One.docx"));
    // The copy sits alone in its folder, so it can carry the source's file name without clashing
    // with another copy.
    EXPECT_EQ(QDir(QFileInfo(*copy).absolutePath()).entryList(QDir::Files).size(), 1);
    const QByteArray xml = document_part(*copy);
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\""));
    // The expected text must follow the opening tag directly, so this checks position as well as
    // value: the style reference comes first in w:pPr, as the WordprocessingML schema requires,
    // and the outline level stays behind it.
    EXPECT_TRUE(xml.contains(QByteArray(QByteArray("<w:pPr>") + param.written))) << xml.constData();
    EXPECT_TRUE(xml.contains("<w:document xmlns:w=")) << "the w prefix is kept";
    // The caller owns the returned copy and its folder. The file goes first because rmdir removes
    // only an empty folder.
    QFile::remove(*copy);
    QDir().rmdir(QFileInfo(*copy).absolutePath());
}

// Levels 0, 2 and 3 are repaired here, while 4 and 9 are left alone. Level0Normal has its style
// reference replaced; Level2NoStyle has none, so one is added. Tag, "Heading 2" and "heading4"
// already count as headings, whatever their spacing or case. A level that is not a number yields
// no copy.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutlineRepair,
    ::testing::Values(
        RepairCase{"Level0Normal", "Normal", "0", "<w:pStyle w:val=\"Heading1\"/><w:outlineLvl"},
        RepairCase{"Level3Analytic", "Analytic", "3",
                   "<w:pStyle w:val=\"Heading4\"/><w:outlineLvl"},
        RepairCase{"Level2NoStyle", "", "2", "<w:pStyle w:val=\"Heading3\"/><w:outlineLvl"},
        RepairCase{"Level4Kept", "Normal", "4", nullptr},
        RepairCase{"BodyLevel9Kept", "Normal", "9", nullptr},
        RepairCase{"TagStyleCountsAsHeading", "Tag", "3", nullptr},
        RepairCase{"HeadingWithSpace", "Heading 2", "1", nullptr},
        RepairCase{"LowerCaseHeading", "heading4", "3", nullptr},
        RepairCase{"NonNumericLevel", "Normal", "x", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutlineRepairPackage, KeepsEveryEntryItsOrderTimeAndMethod) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("a.docx"));
    DocxBuilder doc;
    // One table with one row and one cell, which puts the paragraph deeper in the XML than a
    // direct child of the body.
    doc.table({{{DocxParagraph(QStringLiteral("Normal"), {{QStringLiteral("In a cell")}},
                               QStringLiteral("3"))}}});
    ASSERT_TRUE(doc.write(source));
    const std::optional<QString> copy = IndexBuilder()._fix_outline_levels(source);
    ASSERT_TRUE(copy.has_value()) << "paragraphs inside tables are repaired too";
    const QList<ZipEntry> before = read_zip(source);
    const QList<ZipEntry> after = read_zip(*copy);
    ASSERT_EQ(before.size(), after.size());
    // Comparing by position checks the order as well. The document part is expected to differ, so
    // its bytes are left out of the loop and examined afterwards.
    for (qsizetype entry_idx = 0; entry_idx < before.size(); ++entry_idx) {
        const ZipEntry& old_entry = before.at(entry_idx);
        const ZipEntry& new_entry = after.at(entry_idx);
        EXPECT_EQ(old_entry.name, new_entry.name);
        EXPECT_EQ(old_entry.method, new_entry.method) << old_entry.name.toStdString();
        EXPECT_EQ(old_entry.mtime, new_entry.mtime) << old_entry.name.toStdString();
        if (old_entry.name != QLatin1String("word/document.xml")) {
            EXPECT_EQ(old_entry.bytes, new_entry.bytes);
        }
    }
    // This also shows that the copy could be read: two empty lists would have passed the
    // comparison above without checking anything.
    EXPECT_TRUE(document_part(*copy).contains("<w:pStyle w:val=\"Heading4\"/>"));
    QFile::remove(*copy);
    QDir().rmdir(QFileInfo(*copy).absolutePath());
}

// Four inputs share one const engine, and each must give an empty optional. The temporary root is
// examined once at the end, so a leftover from any of them fails the test.
TEST(OutlineRepairPackage, GivesUpOnBadInput) {
    QTemporaryDir dir;
    const testing::ScopedTempRoot temp;
    const IndexBuilder engine;
    // Not a ZIP archive at all.
    EXPECT_FALSE(
        engine._fix_outline_levels(touch(dir.filePath(QStringLiteral("text.docx")), "plain text"))
            .has_value());
    // A ZIP archive without the document part.
    const QString no_part = dir.filePath(QStringLiteral("nopart.docx"));
    ASSERT_TRUE(testing::write_zip(no_part, {{QStringLiteral("word/styles.xml"), "<a/>"}}));
    EXPECT_FALSE(engine._fix_outline_levels(no_part).has_value());
    // A document part that does not parse.
    const QString broken = dir.filePath(QStringLiteral("broken.docx"));
    ASSERT_TRUE(testing::write_zip(broken, {{QStringLiteral("word/document.xml"), "<w:document"}}));
    EXPECT_FALSE(engine._fix_outline_levels(broken).has_value());
    // One outline level without a value cancels the repair of the whole file.
    DocxBuilder doc;
    doc.paragraph(DocxParagraph(QStringLiteral("Normal"), {{QStringLiteral("fixable")}},
                                QStringLiteral("0")));
    DocxParagraph no_value(QStringLiteral("Normal"), {{QStringLiteral("bad")}});
    no_value.outline_without_value = true;
    doc.paragraph(no_value);
    const QString bad_level = dir.filePath(QStringLiteral("badlevel.docx"));
    ASSERT_TRUE(doc.write(bad_level));
    EXPECT_FALSE(engine._fix_outline_levels(bad_level).has_value());
    EXPECT_TRUE(temp.entries().isEmpty()) << temp.entries().join(QLatin1Char(' ')).toStdString();
}

// --- Conversion --------------------------------------------------------------

QString outline_only_document(const QString& path) {
    // One real heading and one Normal paragraph at outline level 3. The latter makes the repair
    // produce a copy, in which that paragraph is Heading4.
    DocxBuilder doc;
    doc.heading(1, QStringLiteral("Pocket"));
    doc.paragraph(DocxParagraph(QStringLiteral("Normal"), {{QStringLiteral("Outline tag")}},
                                QStringLiteral("3")));
    doc.paragraph(QStringLiteral("Normal"), {{QStringLiteral("Smith 19"), DocxRun::Bold}});
    doc.write(path);
    return path;
}

TEST(ExtractMarkdown, ConvertsRepairedCopyAndLeavesNothingBehind) {
    QTemporaryDir dir;
    const testing::ScopedTempRoot temp;
    const QString path = outline_only_document(dir.filePath(QStringLiteral("Outlined.docx")));
    const IndexBuilder::Conversion result = IndexBuilder().convert_document(path);
    ASSERT_TRUE(result.markdown.has_value());
    // Four hashes mark a level 4 heading in Markdown. The source paragraph is styled Normal, so
    // the heading comes from its outline level.
    EXPECT_TRUE(result.markdown->contains(QStringLiteral("#### Outline tag")))
        << result.markdown->toStdString();
    // A failed attempt on the copy would leave a line here even if the original then converted, so
    // an empty list means the first attempt worked.
    EXPECT_TRUE(result.console_lines.isEmpty());
    EXPECT_TRUE(temp.entries().isEmpty()) << temp.entries().join(QLatin1Char(' ')).toStdString();
}

TEST(ExtractMarkdown, TracksChangesAcceptedAndNeedsNoCopy) {
    QTemporaryDir dir;
    const testing::ScopedTempRoot temp;
    const QString path = dir.filePath(QStringLiteral("Plain.docx"));
    DocxBuilder doc;
    doc.heading(4, QStringLiteral("A tag"));
    doc.paragraph(QStringLiteral("Normal"), {{QStringLiteral("kept ")},
                                             {QStringLiteral("added "), DocxRun::Inserted},
                                             {QStringLiteral("removed"), DocxRun::Deleted}});
    ASSERT_TRUE(doc.write(path));
    const std::optional<QString> markdown = IndexBuilder()._extract_markdown(path);
    ASSERT_TRUE(markdown.has_value());
    // The runs "kept " and "added " join up because the insertion is accepted; accepting the
    // deletion drops the third run.
    EXPECT_TRUE(markdown->contains(QStringLiteral("kept added")));
    EXPECT_FALSE(markdown->contains(QStringLiteral("removed")));
    EXPECT_TRUE(temp.entries().isEmpty());
}

TEST(ExtractMarkdown, MissingPandocIsReportedPerDocument) {
    QTemporaryDir dir;
    QTemporaryDir empty_bin;
    const testing::ScopedTempRoot temp;
    const QString plain = dir.filePath(QStringLiteral("Plain.docx"));
    DocxBuilder().heading(4, QStringLiteral("A tag")).write(plain);
    const QString outlined = outline_only_document(dir.filePath(QStringLiteral("Outlined.docx")));
    // With an empty folder as the search path pandoc cannot be found, even on a machine that has
    // it installed.
    const testing::ScopedPath no_pandoc(empty_bin.path());
    IndexBuilder engine;
    engine.converter = ConverterKind::pandoc;

    const IndexBuilder::Conversion direct = engine.convert_document(plain);
    EXPECT_FALSE(direct.markdown.has_value());
    ASSERT_EQ(direct.console_lines.size(), 1);
    EXPECT_TRUE(direct.console_lines[0].startsWith(QStringLiteral("[EXTRACT FAIL] Plain.docx: ")));

    // Two attempts are made, first the repaired copy and then the original, and each failure adds
    // its own line. Both lines name the source document.
    const IndexBuilder::Conversion repaired = engine.convert_document(outlined);
    EXPECT_FALSE(repaired.markdown.has_value());
    ASSERT_EQ(repaired.console_lines.size(), 2);
    EXPECT_TRUE(
        repaired.console_lines[0].startsWith(QStringLiteral("[FIXED COPY FAIL] Outlined.docx: ")));
    EXPECT_TRUE(repaired.console_lines[0].endsWith(QStringLiteral(", trying original...")));
    EXPECT_TRUE(
        repaired.console_lines[1].startsWith(QStringLiteral("[EXTRACT FAIL] Outlined.docx: ")));
    EXPECT_TRUE(temp.entries().isEmpty()) << "the copy goes on the failure path too: "
                                          << temp.entries().join(QLatin1Char(' ')).toStdString();
}

TEST(ExtractMarkdown, UnreadableDocumentFails) {
    QTemporaryDir dir;
    IndexBuilder engine;
    engine.converter = ConverterKind::pandoc;
    const IndexBuilder::Conversion result =
        engine.convert_document(touch(dir.filePath(QStringLiteral("junk.docx")), "junk"));
    EXPECT_FALSE(result.markdown.has_value());
    ASSERT_EQ(result.console_lines.size(), 1);
    // More text may follow the reason on the console line, so only its start is compared, while
    // skip_reason must match exactly.
    EXPECT_TRUE(result.console_lines[0].startsWith(
        QStringLiteral("[EXTRACT FAIL] junk.docx: not a .docx file (no zip archive)")));
    EXPECT_EQ(result.skip_reason, QStringLiteral("not a .docx file (no zip archive)"));
}

// A stand-in for pandoc on PATH, so the process rules can be checked quickly.
struct FakePandocCase {
    const char* name;
    const char* script; // body of a shell script
    int timeout_ms;
    bool ok;
    const char* result; // the output when ok, else the start of the error
};

class FakePandoc : public ::testing::TestWithParam<FakePandocCase> {};

// Writes the script under the name pandoc into a folder put on PATH, then calls run_pandoc as
// usual. The document path need not exist, because no script opens it.
TEST_P(FakePandoc, FollowsTheProcessRules) {
    const FakePandocCase& param = GetParam();
    QTemporaryDir bin;
    const QString script = bin.filePath(QStringLiteral("pandoc"));
    touch(script, QByteArray("#!/bin/sh\n") + param.script + '\n');
    // A newly written file has no execute permission, so it must be added before the script can be
    // started.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const testing::ScopedPath fake(bin.path());
    const PandocRun run = run_pandoc(QStringLiteral("/docs/A b.docx"), param.timeout_ms);
    EXPECT_EQ(run.ok, param.ok) << run.error.toStdString();
    if (param.ok) {
        EXPECT_EQ(run.output, QString::fromUtf8(param.result));
    } else {
        EXPECT_TRUE(run.error.startsWith(QString::fromUtf8(param.result)))
            << run.error.toStdString();
    }
}

// In ExactCommandLine the shell's printf repeats its format for each argument, so four arguments
// give four pieces ending in a bar, and the path with a space stays one piece. Octal 377 is byte
// 0xFF, which is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD; the literal is split
// there because b would otherwise be read as another hex digit. In TimeLimit exec replaces the
// shell with sleep, so the process stopped after 300 ms is the sleeping one and no child is left
// behind.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakePandoc,
    ::testing::Values(
        FakePandocCase{"ExactCommandLine", "printf '%s|' \"$@\"", 5000, true,
                       "--track-changes=accept|/docs/A b.docx|-t|markdown|"},
        FakePandocCase{"StderrDiscarded", "echo noise >&2; printf out", 5000, true, "out"},
        FakePandocCase{"InvalidUtf8Replaced", "printf 'a\\377b'", 5000, true,
                       "a\xef\xbf\xbd"
                       "b"},
        FakePandocCase{"EmptyOutputSucceeds", "exit 0", 5000, true, ""},
        FakePandocCase{"NonZeroExit", "printf partial; exit 3", 5000, false,
                       "pandoc failed (exit status 3)"},
        FakePandocCase{"FailureSaysWhy", "echo 'Couldn'\\''t parse docx file' >&2; exit 63", 5000,
                       false, "pandoc failed: Couldn't parse docx file"},
        FakePandocCase{"TimeLimit", "exec /bin/sleep 5", 300, false, "pandoc timed out"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tolvaris

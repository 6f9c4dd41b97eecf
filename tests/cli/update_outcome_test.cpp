// What `update` tells a user's script: exit 0 when every document was read
// (with or without cards), 3 while some could not be read (each with a line
// saying why), and what `status --health` then lists.

#include "cli_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "docx_builder.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace tolvaris::cli_testing {
namespace {

void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// The pandoc converter with a stand-in pandoc on PATH: answers --version, prints its arguments to
// standard error, removes any document whose name holds "Vanish" (as a sync
// client might while the update runs) and gives one card for every document.
class FakePandocTest : public ::testing::Test {
protected:
    QTemporaryDir bin_;
    QTemporaryDir dir_;
    QProcessEnvironment env_ = QProcessEnvironment::systemEnvironment();

    void SetUp() override {
        ASSERT_TRUE(bin_.isValid() && dir_.isValid());
        const QString script = bin_.filePath(QStringLiteral("pandoc"));
        write_file(script,
                   "#!/bin/sh\n"
                   "if [ \"$1\" = --version ]; then echo 'pandoc 3.1.3'; exit 0; fi\n"
                   "for arg in \"$@\"; do echo \"arg:$arg\" >&2; done\n"
                   "case \"$2\" in *Vanish*) rm -f \"$2\";; esac\n"
                   "printf '#### A tag\\n\\n**Smith 19**\\n\\n[read this]{.underline}\\n'\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env_.insert(QStringLiteral("PATH"), bin_.path() + QStringLiteral(":/usr/bin:/bin"));
    }
    void add_docx(const QString& name) {
        // The fake pandoc reads nothing, but the update checks for a zip.
        write_file(dir_.filePath(name), QByteArray("PK\x03\x04", 4) + QByteArray(64, '\0'));
    }
};

TEST_F(FakePandocTest, ADocumentThatVanishesIsSkippedAndTheUpdateGoesOn) {
    for (const char* name : {"A.docx", "B Vanish.docx", "C.docx", "D.docx"})
        add_docx(QString::fromUtf8(name));
    const CliRun run =
        run_cli({QStringLiteral("update"), QStringLiteral("--converter"), QStringLiteral("pandoc"),
                 QStringLiteral("--workers"), QStringLiteral("1"), dir_.path()},
                {}, env_);
    EXPECT_EQ(run.exit_code, 3) << run.err.toStdString();
    EXPECT_TRUE(run.out_lines().contains(
        QStringLiteral("[SKIPPED] B Vanish.docx — the file vanished during the update")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QLatin1String("Updated 4 files. 3 docs, 3 cards cached.")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out_lines().last().contains(QLatin1String("status --health")));
}

// A file named like an option reaches pandoc as an absolute path.
TEST_F(FakePandocTest, ConvertHandsPandocAnAbsolutePath) {
    add_docx(QStringLiteral("-x.docx"));
    const CliRun run =
        run_cli({QStringLiteral("convert"), QStringLiteral("--converter"), QStringLiteral("pandoc"),
                 QStringLiteral("--"), QStringLiteral("-x.docx")},
                dir_.path(), env_);
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QLatin1String("#### A tag"))) << run.out.toStdString();
}

TEST_F(FakePandocTest, NamesThatCannotBeUsedAreReported) {
    add_docx(QStringLiteral("Good.docx"));
    add_docx(QStringLiteral("Esc\x1b[2J.docx"));
    const QByteArray raw = QFile::encodeName(dir_.path()) + "/Bad\xff.docx";
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const CliRun run = run_cli({QStringLiteral("update"), QStringLiteral("--converter"),
                                QStringLiteral("pandoc"), dir_.path()},
                               {}, env_);
    EXPECT_EQ(run.exit_code, 3) << run.err.toStdString();
    bool utf8_reported = false;
    for (const QString& line : run.out_lines())
        utf8_reported |=
            line.startsWith(QLatin1String("[SKIPPED] ")) &&
            line.endsWith(QLatin1String("the file name is not valid UTF-8; rename it"));
    EXPECT_TRUE(utf8_reported) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains(QLatin1Char('\x1b'))) << "control characters are escaped";
    EXPECT_TRUE(run.out.contains(QLatin1String("Esc\\x1b[2J.docx"))) << run.out.toStdString();

    // The name that cannot be used is listed with the documents not stored,
    // its undecodable byte escaped, until it is renamed.
    const CliRun health =
        run_cli({QStringLiteral("status"), dir_.path(), QStringLiteral("--health")}, {}, env_);
    EXPECT_TRUE(health.out_lines().contains(QStringLiteral("Documents not stored: 1")))
        << health.out.toStdString();
    EXPECT_TRUE(health.out.contains(QStringLiteral("/Bad\\xff.docx: the file name is not valid "
                                                   "UTF-8; rename it")))
        << health.out.toStdString();
    EXPECT_EQ(run_cli({QStringLiteral("update"), QStringLiteral("--converter"),
                       QStringLiteral("pandoc"), dir_.path()},
                      {}, env_)
                  .exit_code,
              3);
    ASSERT_EQ(::rename(raw.constData(),
                       QByteArray(QFile::encodeName(dir_.path()) + "/Bad.txt").constData()),
              0);
    EXPECT_EQ(run_cli({QStringLiteral("update"), QStringLiteral("--converter"),
                       QStringLiteral("pandoc"), dir_.path()},
                      {}, env_)
                  .exit_code,
              0);
    EXPECT_TRUE(
        run_cli({QStringLiteral("status"), dir_.path(), QStringLiteral("--health")}, {}, env_)
            .out_lines()
            .contains(QStringLiteral("Documents not stored: 0")));
}

TEST_F(FakePandocTest, UnreadableFolderIsReported) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    add_docx(QStringLiteral("Good.docx"));
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("locked")));
    const QString locked = dir_.filePath(QStringLiteral("locked"));
    QFile::setPermissions(locked, QFileDevice::Permissions());
    const CliRun run = run_cli({QStringLiteral("update"), QStringLiteral("--converter"),
                                QStringLiteral("pandoc"), dir_.path()},
                               {}, env_);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_TRUE(run.out.contains(QLatin1String("[UNREADABLE FOLDER] ")) &&
                run.out.contains(QLatin1String("permission denied")))
        << run.out.toStdString();
}

// With real pandoc: a document that is no .docx makes the update exit 3, and
// status --health names it with the reason until it changes.
TEST(UpdateOutcome, SkippedDocumentsExitThreeAndAreListedByHealth) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_cards_docx(dir.filePath(QStringLiteral("Aff.docx")), {QStringLiteral("One card")});
    const CliRun clean = run_cli({QStringLiteral("update"), dir.path()});
    ASSERT_EQ(clean.exit_code, 0) << clean.err.toStdString();
    write_file(dir.filePath(QStringLiteral("Broken.docx")), "not a word document");

    const CliRun run = run_cli({QStringLiteral("update"), dir.path()});
    EXPECT_EQ(run.exit_code, 3) << run.err.toStdString();
    EXPECT_TRUE(run.out_lines().contains(
        QStringLiteral("[SKIPPED] Broken.docx — not a .docx file (no zip archive)")))
        << run.out.toStdString();

    const CliRun health =
        run_cli({QStringLiteral("status"), dir.path(), QStringLiteral("--health")});
    EXPECT_EQ(health.exit_code, 0) << health.err.toStdString();
    EXPECT_TRUE(health.out_lines().contains(QStringLiteral("Documents not stored: 1")))
        << health.out.toStdString();
    EXPECT_TRUE(
        health.out.contains(QLatin1String("Broken.docx: not a .docx file (no zip archive)")));
    EXPECT_TRUE(health.out_lines().contains(QStringLiteral("Cards without a year: 0")));

    const CliRun json = run_cli({QStringLiteral("status"), dir.path(), QStringLiteral("--health"),
                                 QStringLiteral("--json")});
    ASSERT_EQ(json.exit_code, 0);
    const Json report = json.json()["health"];
    ASSERT_EQ(report["documents_not_stored"].size(), 1u);
    EXPECT_EQ(report["documents_not_stored"][0]["reason"], "not a .docx file (no zip archive)");
    EXPECT_EQ(report["cards_without_citation"], 0);

    // Unchanged, it is not converted again, and the update still says that
    // the folder holds a document it could not read.
    const CliRun again = run_cli({QStringLiteral("update"), dir.path()});
    EXPECT_EQ(again.exit_code, 3);
    EXPECT_TRUE(again.out.contains(QLatin1String("Database up to date")))
        << again.out.toStdString();
    EXPECT_FALSE(again.out.contains(QLatin1String("[SKIPPED]"))) << again.out.toStdString();

    // Once it is gone, the folder is whole again.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("Broken.docx"))));
    EXPECT_EQ(run_cli({QStringLiteral("update"), dir.path()}).exit_code, 0);
}

// A document read without cards (no level-4 heading, or no text at all) is
// a normal result: exit 0 at the first update as at the next, and
// status --health still lists it.
TEST(UpdateOutcome, DocumentsWithoutCardsExitZero) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_cards_docx(dir.filePath(QStringLiteral("Aff.docx")), {QStringLiteral("One card")});
    testing::DocxBuilder notes;
    notes.heading(1, QStringLiteral("Notes")).text(QStringLiteral("no cards here"));
    ASSERT_TRUE(notes.write(dir.filePath(QStringLiteral("Notes.docx"))));
    ASSERT_TRUE(testing::DocxBuilder().write(dir.filePath(QStringLiteral("Empty.docx"))));

    const CliRun first = run_cli({QStringLiteral("update"), dir.path()});
    EXPECT_EQ(first.exit_code, 0) << first.out.toStdString();
    EXPECT_TRUE(first.out.contains(QLatin1String("[0 CARDS] Notes.docx")))
        << first.out.toStdString();
    EXPECT_FALSE(first.out.contains(QLatin1String("could not be read"))) << first.out.toStdString();
    EXPECT_EQ(run_cli({QStringLiteral("update"), dir.path()}).exit_code, 0);

    const CliRun health =
        run_cli({QStringLiteral("status"), dir.path(), QStringLiteral("--health")});
    EXPECT_TRUE(health.out_lines().contains(QStringLiteral("Documents not stored: 2")))
        << health.out.toStdString();
}

} // namespace
} // namespace tolvaris::cli_testing

namespace tolvaris::cli_testing {
namespace {

// A small document whose main part expands to 48 MB of nothing (a ratio of
// about a thousand) is refused before it is read, by either converter, and
// the update goes on, even under a memory limit.
class ZipBombTest : public ::testing::TestWithParam<const char*> {};

// The address sanitizer reserves terabytes of shadow memory, which no virtual
// memory limit admits: under it the program cannot even start.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST_P(ZipBombTest, IsSkippedUnderAMemoryLimit) {
    if (kAddressSanitizer)
        GTEST_SKIP() << "a virtual memory limit leaves no room for the address sanitizer";
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_cards_docx(dir.filePath(QStringLiteral("Good.docx")), {QStringLiteral("Kept card")});
    ASSERT_TRUE(testing::write_zip(
        dir.filePath(QStringLiteral("Bomb.docx")),
        {{QStringLiteral("word/document.xml"), QByteArray(48 * 1024 * 1024, ' ')}}));
    ASSERT_LT(QFileInfo(dir.filePath(QStringLiteral("Bomb.docx"))).size(), 1024 * 1024);
    const QString command =
        QStringLiteral("ulimit -v 1500000; exec '%1' update --converter %2 --workers 2 '%3'")
            .arg(QStringLiteral(TOLVARIS_CLI_PATH), QString::fromUtf8(GetParam()), dir.path());
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    ASSERT_TRUE(shell.waitForFinished(60000));
    const QString out = QString::fromUtf8(shell.readAllStandardOutput());
    EXPECT_EQ(shell.exitCode(), 3)
        << out.toStdString() << shell.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(
        QStringLiteral("[SKIPPED] Bomb.docx — word/document.xml expands beyond the size limit")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("2 files. 1 docs, 1 cards cached.")))
        << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Converters, ZipBombTest, ::testing::Values("builtin", "pandoc"));

} // namespace
} // namespace tolvaris::cli_testing

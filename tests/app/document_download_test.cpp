/*
 * Checks how a path becomes a safe-to-store file name, how the bytes are written under that name,
 * and when opening the result is refused. The name check returns either the bare last component or
 * nothing, the store step returns the full path it wrote, and opening reports a plain bool. Each
 * is tested by itself on temporary folders. The one state shared beyond a test is the process's
 * PATH, which the opener's test changes and puts back.
 */
#include "app/server/document_download.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tolvaris::testing {
namespace {

struct NameCase {
    const char* path;
    const char* name; // nullptr: refused
};

class DownloadName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DownloadName, IsTheLastComponentOrRefused) {
    const std::optional<QString> name = download_file_name(QString::fromUtf8(GetParam().path));
    if (GetParam().name == nullptr) {
        EXPECT_FALSE(name.has_value()) << name.value_or(QString()).toStdString();
    } else {
        // An assertion that stops the test, because the next line reads the optional's value.
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(*name, QString::fromUtf8(GetParam().name));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DownloadName,
    ::testing::Values(
        NameCase{"NDT/Aff/Nuclear War.docx", "Nuclear War.docx"},
        NameCase{"C:\\Files\\Neg\\K #2 & more.DOCX", "K #2 & more.DOCX"},
        NameCase{"Übersicht/Élan.docx", "Élan.docx"}, NameCase{"plain.docx", "plain.docx"},
        NameCase{"a/b\x01\x1f\x7f.docx", "b.docx"}, NameCase{"../../../../etc/passwd", nullptr},
        NameCase{"a/..", nullptr}, NameCase{"a\\b\\..", nullptr}, NameCase{"folder/", nullptr},
        NameCase{"", nullptr}, NameCase{"x/.docx", nullptr}, NameCase{"x/\x01\x02", nullptr},
        NameCase{"x/CON.docx", nullptr}, NameCase{"x/lpt1.DOCX", nullptr},
        NameCase{"x/nul", nullptr}, NameCase{"x/CONSOLE.docx", "CONSOLE.docx"},
        NameCase{"x/a:b.docx", nullptr}, NameCase{"x/what?.docx", nullptr},
        NameCase{"x/notes.txt", nullptr}, NameCase{"x/archive.docx.exe", nullptr}));

TEST(StoreDownloadedDocument, CreatesTheFolderAndReplacesAnEarlierFile) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString folder = temp.filePath(QStringLiteral("tolvaris_docs"));
    // The folder doesn't exist yet, so this call has to make it.
    const QString first = store_downloaded_document(folder, QStringLiteral("a.docx"), "first");
    EXPECT_EQ(first, QDir(folder).filePath(QStringLiteral("a.docx")));
    const QString second =
        store_downloaded_document(folder, QStringLiteral("a.docx"), QByteArray("second"));
    EXPECT_EQ(second, first);
    QFile file(second);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("second"));
    // Hidden files are listed too, or a leftover with a leading dot would go unnoticed.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("a.docx")})
        << "no temporary file is left behind";
}

TEST(StoreDownloadedDocument, ReportsAFolderThatCannotBeMade) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // A plain file takes the folder's path, so no directory can be made there.
    const QString blocker = temp.filePath(QStringLiteral("tolvaris_docs"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_THROW((void)store_downloaded_document(blocker, QStringLiteral("a.docx"), "x"),
                 std::runtime_error);
    EXPECT_TRUE(download_folder().endsWith(QStringLiteral("tolvaris_docs")));
}

} // namespace
} // namespace tolvaris::testing

namespace tolvaris::testing {
namespace {

// The desktop's opener starts and reports success even when no program
// takes a .docx; asking for the default program first tells the truth.
TEST(DefaultOpener, RefusesWhenTheDesktopHasNoProgramForTheFile) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    QFile query(bin.filePath(QStringLiteral("xdg-mime")));
    ASSERT_TRUE(query.open(QIODevice::WriteOnly));
    query.write("#!/bin/sh\nexit 0\n"); // no default application: prints nothing
    // Closing writes the script out; Linux also refuses to run a file that is still open for
    // writing.
    query.close();
    query.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // Put in front, so this xdg-mime is found first while the shell's other programs stay
    // reachable.
    qputenv("PATH", bin.path().toUtf8() + ':' + path);
    const bool opened =
        open_with_default_application(QUrl::fromLocalFile(bin.filePath(QStringLiteral("a.docx"))));
    // The environment belongs to the whole process, so later tests need the old value back.
    qputenv("PATH", path);
    EXPECT_FALSE(opened);
#else
    GTEST_SKIP() << "the freedesktop opener only";
#endif
}

} // namespace
} // namespace tolvaris::testing

/*
 * Gives the store tests a private folder for each test, documents to put in it and sample cards to
 * store. Tests write through DocumentDatabase or plain SQL and read back through helpers that each
 * open a short-lived connection with raw, so they see only committed data. scalar builds on
 * strings, and both return text whatever the column type. Because raw creates an absent file, a
 * test that checks for a missing store must look at the file before it calls any of these helpers.
 */
#pragma once

// A store in a temporary folder, with raw SQL access for building old layouts
// and reading back what the store wrote.

#include "model/card.h"
#include "qt_print.h"
#include "store/document_database.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvaris::testing {

// GoogleTest builds a new object for each test, so no two tests share a folder. Stores local to a
// test body are destroyed before the fixture, and so are closed before dir_ deletes the folder.
class StoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir_;

    [[nodiscard]] QString dir() const { return dir_.path(); }
    [[nodiscard]] QString db_file() const {
        return QDir(dir()).filePath(QLatin1String(DocumentDatabase::DB_FILENAME));
    }

    // A raw connection that creates the file when absent.
    [[nodiscard]] SQLite::Database raw() const {
        return SQLite::Database(db_file().toStdString(),
                                SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    }

    // Writes a stand-in document; only its path and time matter to the store.
    QString write_doc(const QString& relative, const QByteArray& content = "docx") const {
        const QString path = QDir(dir()).filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used
        // in a function that returns the path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // Moves the time relative to what the file has now. Shifts of a millisecond need a file system
    // that keeps times finer than that.
    static void shift_mtime(const QString& path, std::chrono::milliseconds delta) {
        const std::filesystem::path native(path.toStdU16String());
        std::filesystem::last_write_time(native, std::filesystem::last_write_time(native) + delta);
    }

    // Reads the first column only. NULL becomes "<null>", so it cannot be mistaken for an empty
    // string.
    [[nodiscard]] std::vector<std::string> strings(const std::string& sql) const {
        SQLite::Database db = raw();
        SQLite::Statement query(db, sql);
        std::vector<std::string> values;
        while (query.executeStep())
            values.push_back(query.getColumn(0).isNull() ? "<null>"
                                                         : query.getColumn(0).getString());
        return values;
    }

    [[nodiscard]] std::string scalar(const std::string& sql) const {
        const auto values = strings(sql);
        return values.empty() ? "<none>" : values.front();
    }

    // Ids of the cards the full-text index finds for an FTS5 expression.
    [[nodiscard]] std::vector<std::string> fts_ids(const std::string& expression) const {
        SQLite::Database db = raw();
        // The rowid equals the card id because the index is declared with content_rowid='id'.
        // Sorting lets callers compare with ElementsAre.
        SQLite::Statement query(db, "SELECT rowid FROM cards_fts WHERE cards_fts MATCH ?"
                                    " ORDER BY rowid");
        query.bind(1, expression);
        std::vector<std::string> ids;
        while (query.executeStep())
            ids.push_back(query.getColumn(0).getString());
        return ids;
    }

    // Compares the index with the content table; throws when they differ.
    void expect_fts_intact() const {
        SQLite::Database db = raw();
        // The rank of 1 matters: without it FTS5 checks only the index's own structure and not
        // whether it agrees with the cards table.
        EXPECT_NO_THROW(
            db.exec("INSERT INTO cards_fts(cards_fts, rank) VALUES ('integrity-check', 1)"));
    }

    // Covers the main database file only, not a journal beside it, so compare bytes only when no
    // store is open on it.
    [[nodiscard]] QByteArray file_bytes() const {
        QFile file(db_file());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
};

[[nodiscard]] inline ExtractedCard make_card(const QString& tag, const QString& body,
                                             const QString& citation_md = QString()) {
    ExtractedCard card;
    card.h1 = QStringLiteral("Pocket");
    card.h3 = QStringLiteral("Block");
    card.h4_raw = tag;
    card.h4_md = tag;
    card.citation_md = citation_md;
    card.citation = QString(citation_md).remove(QStringLiteral("**"));
    card.body_text = body;
    // The end field is included, so this takes the first two words: "body word7 shared" gives
    // "body word7". A shorter body is taken whole.
    card.emphasized_text = body.section(QLatin1Char(' '), 0, 1);
    card.section_md = QStringLiteral("#### ") + tag + QStringLiteral("\n\n") + citation_md +
                      QStringLiteral("\n\n") + body;
    return card;
}

} // namespace tolvaris::testing

/*
 * Builds cards from short literals and feeds them to a real DocumentDatabase in a temporary
 * folder, where document files exist on disk only as names for the store to refer to.
 */
#include "test_store.h"

#include <SQLiteCpp/Database.h>

#include <QFile>

#include <stdexcept>

namespace tolvaris::testing {

ExtractedCard make_card(const CardSpec& spec) {
    ExtractedCard card;
    card.h1 = QString::fromUtf8(spec.h1);
    card.h2 = QString::fromUtf8(spec.h2);
    card.h3 = QString::fromUtf8(spec.h3);
    card.h4_raw = QString::fromUtf8(spec.tag);
    card.h4_md = card.h4_raw;
    card.citation = QString::fromUtf8(spec.citation);
    card.citation_md = card.citation;
    card.body_text = QString::fromUtf8(spec.body);
    card.emphasized_text = QString::fromUtf8(spec.emphasized);
    card.section_md = QStringLiteral("#### ") + card.h4_md;
    // Reads the first character, so section must not be null. Tag "A" with section "B" gives "####
    // A", a blank line, then "B".
    if (*spec.section != '\0')
        card.section_md += QStringLiteral("\n\n") + QString::fromUtf8(spec.section);
    return card;
}

TestStore::TestStore() {
    // Checked first because the database is created inside this folder.
    if (!dir_.isValid())
        throw std::runtime_error("cannot create a temporary directory");
    db_ = std::make_unique<DocumentDatabase>(dir_.path());
}

QString TestStore::path_of(const QString& file_name) const {
    return dir_.filePath(file_name);
}

void TestStore::add_document(const QString& file_name, const QList<ExtractedCard>& cards,
                             const QString& collection) {
    QFile file(path_of(file_name));
    // An existing file is not opened, so adding the same name again leaves its content alone.
    if (!file.exists() && !file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot create a document file");
    file.close();
    db_->update_file(path_of(file_name), cards, collection);
}

void TestStore::exec(const char* sql) const {
    // Uses its own connection, opened without the create flag, so a missing store file throws.
    SQLite::Database conn(db_->db_path().toStdString(), SQLite::OPEN_READWRITE);
    conn.exec(sql);
}

} // namespace tolvaris::testing

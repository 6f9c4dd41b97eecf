#pragma once

// A real card store in a temporary directory, filled through the store's own
// document update, for the search tests.

#include "model/card.h"
#include "store/document_database.h"

#include <QTemporaryDir>

#include <memory>

namespace tolvaris::testing {

struct CardSpec {
    const char* tag = "";
    const char* body = "";
    const char* emphasized = "";
    const char* citation = "";
    const char* h1 = "";
    const char* h2 = "";
    const char* h3 = "";
    const char* section = ""; // the card's markdown below its tag line; empty: none
};

[[nodiscard]] ExtractedCard make_card(const CardSpec& spec);

class TestStore {
public:
    TestStore();

    // Writes a document of that file name (created empty on disk, as the
    // store reads its modification time) with the cards in order.
    void add_document(const QString& file_name, const QList<ExtractedCard>& cards,
                      const QString& collection = QString());
    // Runs raw SQL on the store file, for states the store never writes itself.
    void exec(const char* sql) const;

    [[nodiscard]] DocumentDatabase& db() { return *db_; }
    [[nodiscard]] QString path_of(const QString& file_name) const;
    // The folder that holds the store and its documents.
    [[nodiscard]] QString directory() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    std::unique_ptr<DocumentDatabase> db_;
};

} // namespace tolvaris::testing

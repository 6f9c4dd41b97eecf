// Where an index update's time goes, part by part: the real evidence documents
// are converted, cut and prepared once (timed on one thread), then written
// COPIES times into a new store by the update's writer, several documents per
// commit, beside the same rows written by bare SQLite statements into a table
// with no index, and into the store's own cards table without its full-text
// index. The writer's time against the conversion time per document says how
// many conversion workers the writer can keep up with.
//
//   writer_bench [COPIES [COMMIT_MIB]]   # default 10 copies (270 documents), 8 MiB
//
// The corpus folder is TOLVARIS_CORPUS, else ../shared/corpus beside the
// source tree.

#include "index/index_builder.h"
#include "store/document_database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace tolvaris;

struct PreparedDocument {
    QString name;
    std::vector<PreparedCard> cards;
};

// The corpus documents, found as the index update finds them.
QStringList corpus_documents(const IndexBuilder& engine) {
    const QString from_env = qEnvironmentVariable("TOLVARIS_CORPUS");
    QStringList paths = engine._find_docx_files(
        from_env.isEmpty() ? QStringLiteral(TOLVARIS_CORPUS_DIR) : from_env);
    paths.sort();
    return paths;
}

double seconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Time the writer spent in its commits, and how many it made.
qint64 g_commit_ns = 0;
int g_commits = 0;

// The commit rule of the index update: so much card text (8 MiB there) or
// one second.
void write_with_writer(const QString& folder, const std::vector<PreparedDocument>& documents,
                       int copies, qint64 commit_bytes) {
    const DocumentDatabase db(folder);
    DocumentWriter writer(db);
    QElapsedTimer batch_age;
    for (int copy = 0; copy < copies; ++copy)
        for (const PreparedDocument& document : documents) {
            const QString path =
                QStringLiteral("%1/copy-%2/%3").arg(folder).arg(copy).arg(document.name);
            writer.replace_document(path, 1.0, document.cards);
            if (!batch_age.isValid())
                batch_age.start();
            if (writer.pending_bytes() >= commit_bytes || batch_age.elapsed() >= 1000) {
                QElapsedTimer committing;
                committing.start();
                writer.commit();
                g_commit_ns += committing.nsecsElapsed();
                ++g_commits;
                batch_age.invalidate();
            }
        }
    writer.commit();
}

// The same card rows by one prepared INSERT each, into `table` of `db`.
void write_bare(SQLite::Database& db, const char* table,
                const std::vector<PreparedDocument>& documents, int copies) {
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(
        db, std::string("INSERT INTO ") + table +
                " (file_path, h1_header, h2_header, h3_header, h4_header_raw, h4_header_md,"
                " is_analytic, citation_text, citation_md, citation_year, body_text,"
                " emphasized_text, section_markdown, fingerprint, collection, word_count,"
                " read_words) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?, ?)");
    for (int copy = 0; copy < copies; ++copy)
        for (const PreparedDocument& document : documents) {
            const std::string path =
                QStringLiteral("copy-%1/%2").arg(copy).arg(document.name).toStdString();
            for (const PreparedCard& card : document.cards) {
                insert.reset();
                insert.bindNoCopy(1, path);
                insert.bindNoCopy(2, card.h1);
                insert.bindNoCopy(3, card.h2);
                insert.bindNoCopy(4, card.h3);
                insert.bindNoCopy(5, card.h4_raw);
                insert.bindNoCopy(6, card.h4_md);
                insert.bind(7, card.is_analytic ? 1 : 0);
                insert.bindNoCopy(8, card.citation);
                insert.bindNoCopy(9, card.citation_md);
                if (card.citation_year)
                    insert.bind(10, *card.citation_year);
                else
                    insert.bind(10);
                insert.bindNoCopy(11, card.body_text);
                insert.bindNoCopy(12, card.emphasized_text);
                insert.bindNoCopy(13, card.section_md);
                insert.bindNoCopy(14, card.fingerprint);
                insert.bind(15, card.word_count);
                insert.bind(16, card.read_words);
                insert.exec();
            }
        }
    transaction.commit();
}

} // namespace

int main(int argc, char** argv) {
    const int copies = argc > 1 ? std::atoi(argv[1]) : 10;
    const qint64 commit_bytes = (argc > 2 ? std::atoi(argv[2]) : 8) * qint64{1024 * 1024};
    const IndexBuilder engine;
    const QStringList paths = corpus_documents(engine);
    if (paths.isEmpty() || copies < 1) {
        std::fprintf(stderr, "writer_bench: no documents (set TOLVARIS_CORPUS) or bad COPIES\n");
        return 1;
    }
    std::vector<PreparedDocument> documents;
    QElapsedTimer timer;
    timer.start();
    qint64 cards = 0;
    for (const QString& path : paths) {
        const IndexBuilder::Conversion conversion = engine.convert_document(path);
        if (!conversion.markdown)
            continue;
        documents.push_back({QFileInfo(path).fileName(),
                             prepare_cards(engine.extract_cards(*conversion.markdown))});
        cards += static_cast<qint64>(documents.back().cards.size());
    }
    const double prepare_s = seconds(timer);
    const int total_documents = copies * static_cast<int>(documents.size());
    std::printf("%d documents, %lld cards\n", total_documents,
                static_cast<long long>(cards * copies));
    std::printf("convert, cut and prepare on one thread: %.1f ms per document (%.2f s for all)\n",
                1000 * prepare_s / static_cast<double>(documents.size()), prepare_s * copies);

    const auto run = [&](const char* what, const auto& write) {
        QTemporaryDir folder;
        timer.restart();
        write(folder.path());
        const double taken = seconds(timer);
        std::printf("%-52s %7.2f s  %6.2f ms per document\n", what, taken,
                    1000 * taken / total_documents);
        return taken;
    };
    const double writer_s = run("index update writer (full store)", [&](const QString& folder) {
        write_with_writer(folder, documents, copies, commit_bytes);
    });
    std::printf("  of which %d commits (indexing the batch and syncing): %.2f s\n", g_commits,
                static_cast<double>(g_commit_ns) / 1e9);
    run("bare INSERTs into the cards table without full-text", [&](const QString& folder) {
        const DocumentDatabase db(folder);
        auto connection = db.open_connection(true);
        connection->exec("DROP TRIGGER cards_ai");
        write_bare(*connection, "cards", documents, copies);
    });
    run("bare INSERTs into a table without any index", [&](const QString& folder) {
        const DocumentDatabase db(folder);
        auto connection = db.open_connection(true);
        connection->exec("CREATE TABLE plain AS SELECT * FROM cards WHERE 0");
        write_bare(*connection, "plain", documents, copies);
    });
    std::printf("the writer keeps up with %.1f conversion workers\n",
                prepare_s * copies / writer_s);
    return 0;
}

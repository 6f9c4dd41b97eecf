#pragma once

// Runs the built tolvaris-cli as a child process and helps read what it
// printed.

#include <QDir>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

#include <ostream>
#include <string>
#include <vector>

#include "corpus.h"
#include "qt_print.h"

namespace tolvaris::cli_testing {

using Json = nlohmann::ordered_json;

struct CliRun {
    int exit_code = -1; // -1 when the program crashed or did not finish
    QString out;
    QString err;

    [[nodiscard]] QStringList out_lines() const;
    [[nodiscard]] QStringList err_lines() const;
    // Standard output as one JSON value; a test failure (and null) when it is
    // not exactly one JSON value.
    [[nodiscard]] Json json() const;
};

// Runs tolvaris-cli (or `program`) with `args`, in `work_dir` when given,
// with `env` (this process's environment by default).
CliRun run_cli(const QStringList& args, const QString& work_dir = {},
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
               const QString& program = QStringLiteral(TOLVARIS_CLI_PATH));

// Member names of a JSON object, in the order they were written.
std::vector<std::string> keys_of(const Json& object);

// The failure shape every command shares: nothing on standard output, and
// on standard error one "tolvaris-cli: ..." line holding `message`, followed
// at most by the pointer to --help; no trace, no abort message.
void expect_one_line_error(const CliRun& run, const QString& message);

// Writes a document of one pocket, hat and block with one card per tag; each
// card cites "Smith 19" (3/4/2019) and underlines "read this".
void write_cards_docx(const QString& path, const QStringList& tags);

// A folder with two documents, Aff.docx and Neg.docx, indexed by
// `tolvaris-cli update`. Aff holds the tags kAffTags, Neg kNegTags; the
// extinction card stands in both, word for word.
inline const QStringList kAffTags = {QStringLiteral("Nuclear war causes extinction"),
                                     QStringLiteral("Tax cuts spur growth")};
inline const QStringList kNegTags = {QStringLiteral("Warming is slow"),
                                     QStringLiteral("Nuclear deterrence holds"),
                                     QStringLiteral("Nuclear war causes extinction")};
void build_library(const QString& directory);

// A suite over one library built by `build_library` once for all its tests;
// the tests skip when it could not be built (no pandoc, say).
class BuiltLibraryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir_->isValid());
        build_library(dir_->path());
    }
    static void TearDownTestSuite() { dir_.reset(); }
    void SetUp() override {
        if (!QDir(dir_->path()).exists(QStringLiteral("tolvaris_cache.db")))
            GTEST_SKIP() << "the library could not be built";
    }

    static inline std::unique_ptr<QTemporaryDir> dir_;
};

} // namespace tolvaris::cli_testing

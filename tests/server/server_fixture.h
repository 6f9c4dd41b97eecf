#pragma once

// A real tolvaris-server over a library built from samples/library, started
// by the test on 127.0.0.1 and any free port.
//
// The library (its stores built once by the index update and kept in the
// build folder between runs) is laid out as a team's server would hold it:
//
//   NDT/collection.json               {"sort_order": 2}
//   NDT/Backfiles [NDT]/Aff/          the Energy documents
//   NDT/Backfiles [NDT]/Neg/          the Pollinators documents
//   NDT/Misc/                         Orbital Débris #1 & Aff.docx, and
//                                     Data Trusts Toolbox.docx, a symlink to
//                                     a stored document moved out of ROOT
//   Other/collection.json             {"sort_order": 1}
//   Other/Transit/                    the Transit documents
//
// Each test gets its own server process, users file and secret.

#include "client/http_request.h"
#include "client/server_client.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "qt_print.h"

#include <memory>

namespace tolvaris::server_testing {

inline const QString kUser = QStringLiteral("alice");
inline const QString kPassword = QStringLiteral("correct horse ß battery");

struct SampleLibrary {
    QString root;    // ROOT as served
    QString outside; // a folder beside ROOT, not served
    bool ok = false;
    QString problem; // why it could not be built
};

// Builds the library once per build folder (guarded by a lock file, as tests
// run in parallel processes) and returns where it is.
const SampleLibrary& sample_library();

// A running server. Stops it (SIGTERM, then kill) when destroyed.
class ServerProcess {
public:
    // Starts tolvaris-server with `extra_args` after --library/--users/--listen.
    // On failure `port()` is 0 and `output()` says why. With a `log_file`,
    // the server's log goes there: a server under load writes more than a
    // pipe holds, and one nobody reads would block it.
    ServerProcess(const QString& root, const QString& users_file,
                  const QStringList& extra_args = {}, const QString& log_file = {});
    ~ServerProcess();

    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] qint64 pid() const { return process_.processId(); }
    [[nodiscard]] QString url() const;
    // Everything the server wrote so far, both streams.
    [[nodiscard]] QString output();

private:
    QProcess process_;
    QString log_file_;
    QByteArray seen_;
    int port_ = 0;
};

// Runs tolvaris-server (or tolvaris-cli) to its end with `input` on standard input.
struct ProgramRun {
    int exit_code = -1;
    QString out;
    QString err;
};
ProgramRun run_program(const QString& program, const QStringList& args,
                       const QByteArray& input = {}, const QStringList& extra_env = {});
QString server_program();
QString cli_program();

// A suite with one server per test over the sample library, a user `kUser`
// with `kPassword`, and a client logged in as that user.
class LibraryServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Options given to this suite's server after the fixture's own.
    [[nodiscard]] virtual QStringList server_args() const { return {}; }
    // Where this suite's server writes its log; empty: into the fixture's pipe.
    [[nodiscard]] virtual QString server_log_file() const { return {}; }
    void TearDown() override;

    [[nodiscard]] QString users_file() const;
    [[nodiscard]] QString db_dir(const QString& rel_path) const;
    // A raw request to the server: `path` after the base URL.
    HttpReply raw_request(const QString& method, const QString& path, const QByteArray& body = {},
                          const QString& token = QString());

    QTemporaryDir home_;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<ServerClient> client_;
};

} // namespace tolvaris::server_testing

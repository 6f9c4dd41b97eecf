/*
 * Prepares what the server tests run against: a sample library on disk, a real server process and
 * a logged-in client. sample_library builds the library under a lock, and later runs with the same
 * key reuse it. LibraryServerTest::SetUp then writes a users file, starts ServerProcess on a port
 * the system picks, and logs in through the port read from the server's output. TearDown drops the
 * client before the server. run_program stands apart: it runs a program to its end with given
 * input and environment.
 */
#include "server_fixture.h"

#include "index/index_update.h"
#include "server/user_file.h"
#include "store/document_database.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>

#include <filesystem>

namespace tolvaris::server_testing {

namespace {

struct Placement {
    const char* from; // below samples/library
    const char* to;   // below ROOT
};

const Placement kPlacements[] = {
    {"Energy/Grid Storage Aff.docx", "NDT/Backfiles [NDT]/Aff/Grid Storage Aff.docx"},
    {"Energy/Grid Storage Answers.docx", "NDT/Backfiles [NDT]/Aff/Grid Storage Answers.docx"},
    {"Environment/Pollinators/Pollinators Aff.docx",
     "NDT/Backfiles [NDT]/Neg/Pollinators Aff.docx"},
    {"Environment/Pollinators/Pollinators Neg.docx",
     "NDT/Backfiles [NDT]/Neg/Pollinators Neg.docx"},
    {"Orbital Debris Aff.docx", "NDT/Misc/Orbital Débris #1 & Aff.docx"},
    {"Tech/Data Trusts Toolbox.docx", "NDT/Misc/Data Trusts Toolbox.docx"},
    {"Transit/Fare Capping Frontlines.docx", "Other/Transit/Fare Capping Frontlines.docx"},
    {"Transit/Urban Transit Aff.docx", "Other/Transit/Urban Transit Aff.docx"},
};

// Must name each folder that kPlacements fills: build indexes only these, so a document placed
// elsewhere would not be indexed.
const char* const kDatabases[] = {"NDT/Backfiles [NDT]/Aff", "NDT/Backfiles [NDT]/Neg", "NDT/Misc",
                                  "Other/Transit"};

QString samples_dir() {
    return QStringLiteral(TOLVARIS_SAMPLES_DIR);
}

// Names and sizes of the sample documents, the store layout version and this
// test program's build time: a new sample, layout or converter (the library is
// indexed by the code linked into this program) gives a new library.
QString samples_key() {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(DocumentDatabase::SCHEMA_VERSION));
    const QFileInfo program(QCoreApplication::applicationFilePath());
    // Edits to the tables above or to build change the program as well, so they lead to a new key
    // too.
    hash.addData(QByteArray::number(program.lastModified().toMSecsSinceEpoch()));
    hash.addData(QByteArray::number(program.size()));
    for (const Placement& placement : kPlacements) {
        const QFileInfo info(QDir(samples_dir()).filePath(QString::fromUtf8(placement.from)));
        hash.addData(QString::fromUtf8(placement.to).toUtf8());
        hash.addData(QByteArray::number(info.size()));
    }
    return QString::fromLatin1(hash.result().toHex().left(12));
}

void write_text(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
}

QString build(const QString& base) {
    const QString root = QDir(base).filePath(QStringLiteral("root"));
    const QString outside = QDir(base).filePath(QStringLiteral("outside"));
    // Clears what an interrupted build left, because QFile::copy does not overwrite an existing
    // file and would fail.
    QDir(base).removeRecursively();
    QDir().mkpath(outside);
    for (const Placement& placement : kPlacements) {
        const QString to = QDir(root).filePath(QString::fromUtf8(placement.to));
        QDir().mkpath(QFileInfo(to).path());
        if (!QFile::copy(QDir(samples_dir()).filePath(QString::fromUtf8(placement.from)), to))
            return QStringLiteral("cannot copy the sample ") + QString::fromUtf8(placement.from);
    }
    write_text(root + QStringLiteral("/NDT/collection.json"), "{\"sort_order\": 2}\n");
    write_text(root + QStringLiteral("/Other/collection.json"), "{\"sort_order\": 1}\n");
    for (const char* db : kDatabases) {
        QString problem;
        run_index_update(QDir(root).filePath(QString::fromUtf8(db)),
                         [&problem](const UpdateMessage& message) {
                             if (message.kind == QLatin1String("db_error"))
                                 problem = message.text;
                         });
        if (!problem.isEmpty())
            return problem;
    }
    // A stored document that now leads out of ROOT.
    const QString stored = root + QStringLiteral("/NDT/Misc/Data Trusts Toolbox.docx");
    // Must come after indexing, so that the document was indexed as a plain file and its old path
    // becomes a link only afterwards.
    const QString moved = outside + QStringLiteral("/Data Trusts Toolbox.docx");
    if (!QFile::rename(stored, moved) || !QFile::link(moved, stored))
        return QStringLiteral("cannot set up the symlink out of ROOT");
    // Written last, so a build that stopped early has no marker and is redone from the start by
    // the next run.
    write_text(QDir(base).filePath(QStringLiteral("built.ok")), "ok\n");
    return {};
}

SampleLibrary make_library() {
    SampleLibrary library;
    const QString base =
        QStringLiteral(TOLVARIS_TEST_LIBRARY_DIR) + QStringLiteral("-") + samples_key();
    library.root = QDir(base).filePath(QStringLiteral("root"));
    library.outside = QDir(base).filePath(QStringLiteral("outside"));
    // The lock file lies beside base, not in it, because build deletes base; its folder must exist
    // before locking.
    QDir().mkpath(QFileInfo(base).path());
    QLockFile lock(base + QStringLiteral(".lock"));
    // Switches off the age limit (30 seconds by default), so another process does not take a slow
    // build for an abandoned lock.
    lock.setStaleLockTime(0);
    if (!lock.lock()) {
        library.problem = QStringLiteral("cannot lock ") + lock.fileName();
        return library;
    }
    // Tested under the lock: a process that waited for another's build finds the marker and skips
    // its own.
    if (!QFileInfo::exists(QDir(base).filePath(QStringLiteral("built.ok"))))
        library.problem = build(base);
    library.ok = library.problem.isEmpty();
    return library;
}

} // namespace

const SampleLibrary& sample_library() {
    // Runs once per process and keeps a failure as well, so later tests are skipped without
    // another attempt.
    static const SampleLibrary kLibrary = make_library();
    return kLibrary;
}

QString server_program() {
    return QStringLiteral(TOLVARIS_SERVER_PATH);
}

QString cli_program() {
    return QStringLiteral(TOLVARIS_CLI_PATH);
}

ServerProcess::ServerProcess(const QString& root, const QString& users_file,
                             const QStringList& extra_args, const QString& log_file)
    : log_file_(log_file) {
    // Without a log file both channels arrive in seen_; with one, stderr goes to the file, so the
    // listening line is then found only if it is on stdout.
    if (log_file.isEmpty()) {
        process_.setProcessChannelMode(QProcess::MergedChannels);
    } else {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.setStandardErrorFile(log_file);
    }
    // Port 0 lets the system choose a free port, so several servers can run side by side; the real
    // number comes from the output below.
    process_.start(server_program(),
                   QStringList{QStringLiteral("--library"), root, QStringLiteral("--users"),
                               users_file, QStringLiteral("--listen"),
                               QStringLiteral("127.0.0.1:0")} +
                       extra_args);
    static const QRegularExpression kListening(
        QStringLiteral("Listening on https?://[^:]+:(\\d+)"));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000 && process_.state() != QProcess::NotRunning) {
        process_.waitForReadyRead(100);
        seen_ += process_.readAll();
        const QRegularExpressionMatch match = kListening.match(QString::fromUtf8(seen_));
        if (match.hasMatch()) {
            port_ = match.captured(1).toInt();
            return;
        }
    }
    seen_ += process_.readAll();
}

ServerProcess::~ServerProcess() {
    if (process_.state() == QProcess::NotRunning)
        return;
    // Asks for a normal exit first and kills only after three seconds; the second wait collects
    // the ended process.
    process_.terminate();
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

QString ServerProcess::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

QString ServerProcess::output() {
    process_.waitForReadyRead(50);
    // seen_ is not emptied, so each call returns the output from the start, followed by the whole
    // log file if there is one.
    seen_ += process_.readAll();
    if (log_file_.isEmpty())
        return QString::fromUtf8(seen_);
    QFile log(log_file_);
    return QString::fromUtf8(seen_ +
                             (log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray()));
}

ProgramRun run_program(const QString& program, const QStringList& args, const QByteArray& input,
                       const QStringList& extra_env) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Splits at the first equals sign only, so "A=b=c" sets A to "b=c"; an entry replaces an
    // inherited variable of the same name.
    for (const QString& entry : extra_env)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    process.start(program, args);
    ProgramRun run;
    if (!process.waitForStarted(10000))
        return run;
    process.write(input);
    // Signals end of input; a program that reads stdin to the end would otherwise wait until the
    // time limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(3000);
        return run;
    }
    // A crash gives -1, while a failed start or a timeout returns earlier with the exit_code that
    // ProgramRun starts with and no output.
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void LibraryServerTest::SetUp() {
    const SampleLibrary& library = sample_library();
    if (!library.ok)
        GTEST_SKIP() << "the sample library could not be built: " << library.problem.toStdString();
    ASSERT_TRUE(home_.isValid());
    server::add_user(users_file().toStdString(), kUser.toStdString(), kPassword.toStdString());
    server_ = std::make_unique<ServerProcess>(library.root, users_file(), server_args(),
                                              server_log_file());
    // A fatal failure here ends SetUp and the test body does not run; TearDown still does, and
    // resetting an empty pointer there has no effect.
    ASSERT_NE(server_->port(), 0) << server_->output().toStdString();
    client_ = std::make_unique<ServerClient>();
    const LoginOutcome login = client_->_connect_to_server(server_->url(), kUser, kPassword);
    ASSERT_TRUE(login.ok) << login.message.toStdString();
}

void LibraryServerTest::TearDown() {
    client_.reset();
    server_.reset();
}

QString LibraryServerTest::users_file() const {
    return home_.filePath(QStringLiteral("users"));
}

QString LibraryServerTest::db_dir(const QString& rel_path) const {
    return QDir(sample_library().root).filePath(rel_path);
}

HttpReply LibraryServerTest::raw_request(const QString& method, const QString& path,
                                         const QByteArray& body, const QString& token) {
    HttpRequest request;
    request.url = server_->url() + path;
    request.method = method;
    // A null token means the client's own; an empty but non-null one sends no Authorization
    // header, for requests without a login.
    const QString bearer = token.isNull() ? client_->server_token() : token;
    if (!bearer.isEmpty())
        request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + bearer.toUtf8()});
    request.headers.append(
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    request.body = body;
    request.timeout_ms = 10000;
    return send_http_request(request);
}

} // namespace tolvaris::server_testing

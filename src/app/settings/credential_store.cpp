#include "app/settings/credential_store.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include "model/diagnostics.h"

namespace tolvaris {

namespace {

enum class JobOutcome { ok, no_entry, failed, timed_out };

struct JobResult {
    JobOutcome outcome = JobOutcome::failed;
    QString error;
};

// Runs a job to its end or to the time-out. The caller owns a finished job;
// a timed-out one is left to finish on its own and deletes itself then.
JobResult wait_for(QKeychain::Job* job, int timeout_ms) {
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&finished, &loop] {
        finished = true;
        loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeout_ms);
    job->start();
    if (!finished) {
        loop.exec();
    }
    if (!finished) {
        QObject::disconnect(job, nullptr, &loop, nullptr);
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        return {JobOutcome::timed_out, QStringLiteral("no answer within %1 ms").arg(timeout_ms)};
    }
    switch (job->error()) {
    case QKeychain::NoError:
        return {JobOutcome::ok, {}};
    case QKeychain::EntryNotFound:
        return {JobOutcome::no_entry, {}};
    default:
        return {JobOutcome::failed, job->errorString()};
    }
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(int timeout_ms) : timeout_ms_(timeout_ms) {}

std::optional<QString> KeychainCredentialStore::read_token() {
    if (!available_) {
        return std::nullopt;
    }
    auto* job = new QKeychain::ReadPasswordJob(QString::fromUtf8(kService));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(QString::fromUtf8(kEntry));
    const JobResult result = wait_for(job, timeout_ms_);
    if (result.outcome != JobOutcome::timed_out) {
        job->deleteLater();
    }
    if (result.outcome == JobOutcome::ok) {
        const QString token = job->textData();
        return token.isEmpty() ? std::nullopt : std::optional<QString>(token);
    }
    if (result.outcome != JobOutcome::no_entry) {
        report_unavailable(result.error);
    }
    return std::nullopt;
}

void KeychainCredentialStore::write_token(const QString& token) {
    if (!available_) {
        return;
    }
    QKeychain::Job* job = nullptr;
    if (token.isEmpty()) {
        job = new QKeychain::DeletePasswordJob(QString::fromUtf8(kService));
    } else {
        auto* write = new QKeychain::WritePasswordJob(QString::fromUtf8(kService));
        write->setTextData(token);
        job = write;
    }
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(QString::fromUtf8(kEntry));
    const JobResult result = wait_for(job, timeout_ms_);
    if (result.outcome != JobOutcome::timed_out) {
        job->deleteLater();
    }
    if (result.outcome == JobOutcome::failed || result.outcome == JobOutcome::timed_out) {
        report_unavailable(result.error);
    }
}

void KeychainCredentialStore::report_unavailable(const QString& reason) {
    available_ = false;
    console_line(QStringLiteral("[KEYRING] No credential store available (") + reason +
                 QStringLiteral("); the session token is not kept"));
}

} // namespace tolvaris

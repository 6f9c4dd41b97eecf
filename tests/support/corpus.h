#pragma once

// The folder of real evidence documents that some suites read. It lives
// outside the repository; a test that needs it skips, naming the folder, when
// it is absent. TOLVARIS_CORPUS overrides the folder the build was told of.

#include <QDir>
#include <QString>

namespace tolvaris::testing {

// The corpus folder, or empty when it is absent.
inline QString corpus_dir() {
    const QString from_env = qEnvironmentVariable("TOLVARIS_CORPUS");
    const QString dir = from_env.isEmpty() ? QStringLiteral(TOLVARIS_CORPUS_DIR) : from_env;
    return QDir(dir).exists() ? dir : QString();
}

// The skip message of a suite that needs the corpus.
inline QString corpus_skip_message() {
    return QStringLiteral("real-document corpus not found (set TOLVARIS_CORPUS to its folder)");
}

} // namespace tolvaris::testing

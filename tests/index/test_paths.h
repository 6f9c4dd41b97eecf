#pragma once

// Helpers shared by the index builder's tests.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace tolvaris::testing {

// The folder of real evidence documents, or empty when it is absent.
inline QString corpus_dir() {
    const QString from_env = qEnvironmentVariable("TOLVARIS_CORPUS");
    const QString dir = from_env.isEmpty() ? QStringLiteral(TOLVARIS_CORPUS_DIR) : from_env;
    return QDir(dir).exists() ? dir : QString();
}

// Points the process's temporary folder at a fresh folder for one test, so a
// test can see that nothing is left behind. Restores TMPDIR on destruction.
class ScopedTempRoot {
public:
    ScopedTempRoot() : previous_(qgetenv("TMPDIR")) {
        qputenv("TMPDIR", root_.path().toLocal8Bit());
    }
    ~ScopedTempRoot() {
        if (previous_.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previous_);
    }
    ScopedTempRoot(const ScopedTempRoot&) = delete;
    ScopedTempRoot& operator=(const ScopedTempRoot&) = delete;

    [[nodiscard]] QStringList entries() const {
        return QDir(root_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private:
    QTemporaryDir root_;
    QByteArray previous_;
};

// Replaces PATH for one test (e.g. with an empty folder, so pandoc is missing).
class ScopedPath {
public:
    explicit ScopedPath(const QString& path) : previous_(qgetenv("PATH")) {
        qputenv("PATH", path.toLocal8Bit());
    }
    ~ScopedPath() { qputenv("PATH", previous_); }
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    QByteArray previous_;
};

} // namespace tolvaris::testing

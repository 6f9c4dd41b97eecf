#pragma once

// Helpers shared by the index builder's tests.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <ostream>

#include "corpus.h"
#include "qt_print.h"

namespace tolvaris::testing {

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

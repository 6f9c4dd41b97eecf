#pragma once

// Read-only access to the parts of a .docx package, with limits on what an
// entry may expand to, so that a hostile archive cannot exhaust memory.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace tolvaris {

// Why a document could not be converted; what() is the reason shown in the
// "[SKIPPED] ..." line, worded by model/document_failures.h.
class DocxConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Limits on one entry: its uncompressed size, and its uncompressed size over its
// compressed size once it is larger than `ratio_floor`.
struct DocxLimits {
    qint64 max_entry_bytes = 512LL * 1024 * 1024;
    qint64 ratio_floor = 16LL * 1024 * 1024;
    qint64 max_ratio = 200;
};

class DocxPackage {
public:
    // Opens the archive at `path`, or the archive held in `bytes`; throws
    // DocxConversionError when it is not a zip archive.
    static DocxPackage open_file(const QString& path, const DocxLimits& limits = {});
    static DocxPackage open_bytes(const QByteArray& bytes, const DocxLimits& limits = {});

    ~DocxPackage();
    DocxPackage(DocxPackage&&) noexcept;
    DocxPackage& operator=(DocxPackage&&) noexcept;

    // The bytes of entry `name`, absent when there is none. Throws
    // DocxConversionError when the entry exceeds the limits or cannot be read.
    [[nodiscard]] std::optional<QByteArray> read(const char* name) const;

private:
    struct Archive;
    explicit DocxPackage(std::unique_ptr<Archive> archive, const DocxLimits& limits);
    std::unique_ptr<Archive> archive_;
    DocxLimits limits_;
};

} // namespace tolvaris

#pragma once

// The entries of a .docx package as stored: name, compression method,
// compressed bytes and content, for checking what a write changed.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <zip.h>

namespace tolvaris::testing {

struct PackageEntry {
    QString name;
    int method = 0;
    QByteArray stored;  // the compressed bytes
    QByteArray content; // the uncompressed bytes
    bool operator==(const PackageEntry&) const = default;
};

inline QByteArray read_zip_entry(zip_t* archive, zip_uint64_t index, zip_uint64_t size,
                                 zip_flags_t flags) {
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    zip_file_t* file = zip_fopen_index(archive, index, flags);
    if (file == nullptr)
        return {};
    const zip_int64_t got = zip_fread(file, bytes.data(), size);
    zip_fclose(file);
    return got == static_cast<zip_int64_t>(size) ? bytes : QByteArray();
}

// Every entry in archive order; empty when the file is not a zip archive.
inline QList<PackageEntry> package_entries(const QString& path) {
    QList<PackageEntry> entries;
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (archive == nullptr)
        return entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat);
        PackageEntry entry;
        entry.name = QString::fromUtf8(stat.name);
        entry.method = stat.comp_method;
        entry.stored = read_zip_entry(archive, static_cast<zip_uint64_t>(index), stat.comp_size,
                                      ZIP_FL_COMPRESSED);
        entry.content = read_zip_entry(archive, static_cast<zip_uint64_t>(index), stat.size, 0);
        entries.append(entry);
    }
    zip_discard(archive);
    return entries;
}

inline QByteArray package_entry(const QString& path, const QString& name) {
    for (const PackageEntry& entry : package_entries(path)) {
        if (entry.name == name)
            return entry.content;
    }
    return {};
}

} // namespace tolvaris::testing

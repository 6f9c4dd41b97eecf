#include "app/settings/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <limits>

namespace tolvaris {

namespace {

// QFileInfo::isWritable looks at permission bits only, which says nothing for
// root or for read-only mounts; creating a file is the honest test.
bool folder_accepts_files(const QString& dir) {
    if (!QFileInfo(dir).isDir()) {
        return false;
    }
    QFile probe(QDir(dir).filePath(QStringLiteral(".tolvaris_write_probe")));
    if (!probe.open(QIODevice::WriteOnly)) {
        return false;
    }
    probe.close();
    probe.remove();
    return true;
}

} // namespace

SettingsLocation resolve_settings_location(const QString& executable_dir,
                                           const QString& config_dir) {
    const QString beside = QDir(executable_dir).filePath(QString::fromUtf8(kSettingsFilename));
    const QFileInfo beside_info(beside);
    const bool beside_usable = beside_info.exists()
                                   ? QFile(beside).open(QIODevice::ReadWrite | QIODevice::Append)
                                   : folder_accepts_files(executable_dir);
    if (beside_usable) {
        return {beside, beside};
    }
    const QString fallback = QDir(config_dir).filePath(QString::fromUtf8(kSettingsFilename));
    const bool read_beside = !QFileInfo::exists(fallback) && beside_info.exists();
    return {fallback, read_beside ? beside : fallback};
}

SettingsMap load_settings_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return SettingsMap::object();
    }
    const QByteArray bytes = file.readAll();
    SettingsMap parsed = SettingsMap::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!parsed.is_object()) {
        return SettingsMap::object();
    }
    return parsed;
}

bool write_settings_file(const QString& path, const SettingsMap& settings) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        return false;
    }
    // QSaveFile keeps the old file intact when the disk fills up mid-write.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const std::string text = settings.dump(2, ' ', true);
    file.write(text.data(), static_cast<qint64>(text.size()));
    return file.commit();
}

bool truth_value(const SettingsMap& value) {
    switch (value.type()) {
    case SettingsMap::value_t::null:
        return false;
    case SettingsMap::value_t::boolean:
        return value.get<bool>();
    case SettingsMap::value_t::number_integer:
    case SettingsMap::value_t::number_unsigned:
    case SettingsMap::value_t::number_float:
        return value.get<double>() != 0.0;
    case SettingsMap::value_t::string:
    case SettingsMap::value_t::array:
    case SettingsMap::value_t::object:
        return !value.empty() && !(value.is_string() && value.get<std::string>().empty());
    default:
        return true;
    }
}

int whole_number(const SettingsMap& value, int fallback) {
    if (value.is_number_integer() || value.is_number_unsigned()) {
        const auto number = value.get<long long>();
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
            return fallback;
        }
        return static_cast<int>(number);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<int>::max()) {
            return fallback;
        }
        return static_cast<int>(number);
    }
    if (value.is_string()) {
        bool ok = false;
        const int number = QString::fromStdString(value.get<std::string>()).trimmed().toInt(&ok);
        return ok ? number : fallback;
    }
    return fallback;
}

QString string_value(const SettingsMap& value, const QString& fallback) {
    if (!value.is_string()) {
        return fallback;
    }
    return QString::fromStdString(value.get<std::string>());
}

void set_setting(SettingsMap& settings, const char* key, SettingsMap value) {
    // ordered_json keeps insertion order, and assigning to an existing key keeps its place.
    settings[key] = std::move(value);
}

} // namespace tolvaris

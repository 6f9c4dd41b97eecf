#pragma once

// The settings file tolvaris_settings.json: one JSON object whose key order is
// kept, written with two-space indentation and every non-ASCII character as a
// \u escape, so the file is plain ASCII.

#include <QString>

#include <nlohmann/json.hpp>

namespace tolvaris {

using SettingsMap = nlohmann::ordered_json;

inline constexpr const char* kSettingsFilename = "tolvaris_settings.json";

// Where the settings are read from and written to. The file lives next to the
// executable; when that folder cannot be written (an installed program) the
// same file name in the user's configuration folder is used instead, and a
// file next to the executable is still read while that one does not exist.
struct SettingsLocation {
    QString write_path;
    QString read_path;
};

[[nodiscard]] SettingsLocation resolve_settings_location(const QString& executable_dir,
                                                         const QString& config_dir);

// The object in the file, or an empty object when the file is missing,
// unreadable, not JSON, or JSON but not an object.
[[nodiscard]] SettingsMap load_settings_file(const QString& path);

// Replaces the file with `settings`; false when it could not be written.
bool write_settings_file(const QString& path, const SettingsMap& settings);

// false for false, 0, "", [], {} and null; true for anything else.
[[nodiscard]] bool truth_value(const SettingsMap& value);

// A whole number from a JSON number or a decimal text; `fallback` otherwise.
[[nodiscard]] int whole_number(const SettingsMap& value, int fallback);

// A JSON string value, or `fallback` for anything else.
[[nodiscard]] QString string_value(const SettingsMap& value, const QString& fallback = {});

// Sets `key` keeping its place when present, adding it at the end otherwise.
void set_setting(SettingsMap& settings, const char* key, SettingsMap value);

} // namespace tolvaris

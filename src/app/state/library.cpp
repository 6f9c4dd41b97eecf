#include "app/state/library.h"

#include "index/index_builder.h"
#include "store/document_database.h"

namespace tolvaris {

void Library::load(const SettingsMap& settings) {
    edit([&settings](LibraryValues& values) {
        values.directory = string_value(settings.value("directory", SettingsMap())).trimmed();
        values.converter =
            string_value(settings.value("converter", SettingsMap())) == QLatin1String("pandoc")
                ? QStringLiteral("pandoc")
                : QStringLiteral("builtin");
    });
}

void Library::save(SettingsMap& settings) const {
    set_setting(settings, "directory", values_.directory.trimmed().toStdString());
}

void Library::close_store() {
    set(&LibraryValues::db, std::shared_ptr<DocumentDatabase>());
}

} // namespace tolvaris

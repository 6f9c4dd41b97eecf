#include "app/state/library.h"

#include "index/index_builder.h"
#include "search/store_frequency.h"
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

void Library::open_store(std::shared_ptr<DocumentDatabase> store) {
    const std::string file = store->db_path().toStdString();
    std::shared_ptr<const StoreFrequencies> frequencies = values_.frequencies;
    if (!frequencies || frequencies->followed_file() != file)
        frequencies = std::make_shared<const StoreFrequencies>(file);
    prepare_in_background(store, frequencies);
    edit([&](LibraryValues& values) {
        values.db = std::move(store);
        values.frequencies = std::move(frequencies);
    });
}

void Library::close_store() {
    edit([](LibraryValues& values) {
        values.db.reset();
        values.frequencies.reset();
    });
}

} // namespace tolvaris

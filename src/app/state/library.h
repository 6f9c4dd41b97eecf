#pragma once

// The local library: the folder in use, its open card store, the index
// builder that updates it, and which converter the update uses. The folder is
// remembered in the settings file even while a library server is used, so
// that Disconnect returns to it.

#include "app/settings/settings_file.h"
#include "app/state/state_owner.h"

#include <QString>

#include <memory>

namespace tolvaris {

class DocumentDatabase;
class IndexBuilder;
class StoreFrequencies;

struct LibraryValues {
    // The local directory chosen by the user; empty when none was chosen.
    QString directory;
    std::shared_ptr<DocumentDatabase> db; // the open local store, or null
    // Its fingerprint counts, kept between searches while the file is unchanged.
    std::shared_ptr<const StoreFrequencies> frequencies;
    std::shared_ptr<IndexBuilder> search_engine; // the index builder of the last update
    // The "converter" setting: "builtin" (the default) or "pandoc". Read at
    // start-up; saving keeps whatever the file holds.
    QString converter = QStringLiteral("builtin");
};

class Library : public StateOwner<LibraryValues> {
    Q_OBJECT

public:
    using StateOwner::StateOwner;

    void load(const SettingsMap& settings);
    void save(SettingsMap& settings) const;
    // Uses `store` from now on, and reads its fingerprint counts in the
    // background (those kept for the same file stay, checked at each search).
    void open_store(std::shared_ptr<DocumentDatabase> store);
    // Closes the store; the folder stays remembered.
    void close_store();
};

} // namespace tolvaris

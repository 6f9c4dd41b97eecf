#pragma once

// The connection to a library server as the window knows it: the address,
// the session token, whether a login holds, and the last measured ping. The
// address is kept in the settings file; the token only in the credential
// store. The thread-safe client holds its own copy for the search workers;
// the server session keeps the two equal.

#include "app/settings/settings_file.h"
#include "app/state/state_owner.h"

#include <QString>

#include <optional>

namespace tolvaris {

// Why a known server is not connected.
enum class ConnectionProblem {
    none,
    reconnect_failed, // the reconnection at start-up got no answer
    lost,             // a request while connected got no answer
};

struct ServerConnectionValues {
    QString url;
    QString token; // kept in the credential store, never in the settings file
    bool connected = false;
    std::optional<double> ping_ms;
    ConnectionProblem problem = ConnectionProblem::none;
};

class ServerConnection : public StateOwner<ServerConnectionValues> {
    Q_OBJECT

public:
    using StateOwner::StateOwner;

    void load(const SettingsMap& settings);
    void save(SettingsMap& settings) const;

    // A login or a reconnection succeeded.
    void connected_to(const QString& url, const QString& token);
    // Disconnect: forgets address and token.
    void clear();
};

} // namespace tolvaris

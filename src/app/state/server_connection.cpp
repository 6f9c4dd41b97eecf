/*
 * Maps the server address to and from the settings and writes the connection fields in groups, so
 * a login or a disconnect reaches listeners as one change.
 */
#include "app/state/server_connection.h"

namespace tolvaris {

void ServerConnection::load(const SettingsMap& settings) {
    set(&ServerConnectionValues::url, string_value(settings.value("server_url", SettingsMap())));
}

void ServerConnection::save(SettingsMap& settings) const {
    set_setting(settings, "server_url", values_.url.toStdString());
}

void ServerConnection::connected_to(const QString& url, const QString& token) {
    edit([&](ServerConnectionValues& values) {
        values.url = url;
        values.token = token;
        values.connected = true;
        values.problem = ConnectionProblem::none;
    });
}

void ServerConnection::clear() {
    // A fresh value object also resets the ping and the problem.
    edit([](ServerConnectionValues& values) { values = ServerConnectionValues(); });
}

} // namespace tolvaris

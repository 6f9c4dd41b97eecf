#pragma once

// The failures of a library-server request, as distinct types so that each
// caller can word them its own way (the login says "Invalid username or
// password" for a 401, a search says "Server session expired. ..."). Every
// one is a ServerError; what() is the error's own description.

#include <QString>

#include <stdexcept>
#include <string>
#include <utility>

namespace tolvaris {

class ServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    [[nodiscard]] QString description() const { return QString::fromUtf8(what()); }
};

// The server answered with a status outside 200-299. what() is "HTTP {code}";
// the server's own words (the "error" of its JSON reply) and its Retry-After
// header come with it when it sent them.
class HttpError : public ServerError {
public:
    explicit HttpError(int status_code, QString server_message = {}, QString retry_after = {})
        : ServerError("HTTP " + std::to_string(status_code)), status_code_(status_code),
          server_message_(std::move(server_message)), retry_after_(std::move(retry_after)) {}
    [[nodiscard]] int status_code() const { return status_code_; }
    [[nodiscard]] const QString& server_message() const { return server_message_; }
    [[nodiscard]] const QString& retry_after() const { return retry_after_; }

private:
    int status_code_;
    QString server_message_;
    QString retry_after_;
};

// The connection could not be made: name lookup, refusal, a time-out while
// connecting, a TLS handshake that failed. what() is the platform's reason.
class NetworkError : public ServerError {
public:
    explicit NetworkError(const std::string& reason) : ServerError(reason) {}
    [[nodiscard]] QString reason() const { return description(); }
};

// No server address or no token: nothing was sent.
class NotConnectedError : public ServerError {
public:
    NotConnectedError() : ServerError("Not connected to server") {}
};

// Everything else: a reply that is not the JSON expected, one that is too
// large, a time-out or a broken connection while the reply was awaited.
class ReplyError : public ServerError {
public:
    using ServerError::ServerError;
};

} // namespace tolvaris

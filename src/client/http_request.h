#pragma once

// One HTTP request to the library server over libcurl: its own connection,
// the given headers and body, a time-out for connecting and for every wait
// for data, and the ping time (from just before connecting until the status
// line and headers have arrived). Blocking; safe to call from any thread.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace tolvaris {

struct HttpRequest {
    QString url;
    QString method = QStringLiteral("GET");
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body; // sent only when non-empty
    int timeout_ms = 30000;
    // PEM certificates to trust for https instead of the system's (a team's
    // own certificate authority); empty: the system's.
    QString ca_file;
    // The reply is refused (ReplyError) once its body grows past this.
    qint64 max_reply_bytes = 32LL * 1024 * 1024;
};

struct HttpReply {
    int status = 0;
    QByteArray body; // as sent, or unpacked when the server compressed it
    // The Retry-After header of a refusal (seconds, or an HTTP date), empty
    // when there was none.
    QByteArray retry_after;
    double ping_ms = 0; // time to the status line and headers
};

// Sends the request, offering to take the reply gzip-compressed, and reads
// the whole reply. Throws NetworkError when the
// connection cannot be made and ReplyError for a time-out or failure after
// it was made, or a reply over the limit; an HTTP error status is returned,
// not thrown (the caller decides).
[[nodiscard]] HttpReply send_http_request(const HttpRequest& request);

} // namespace tolvaris

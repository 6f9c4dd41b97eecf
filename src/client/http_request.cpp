/*
 * Carries out one blocking HTTP exchange with libcurl. send_http_request sets up an easy handle
 * and a Transfer of its own, and perform_watched drives the handle while libcurl calls on_header,
 * on_body and on_progress with that Transfer. A callback that wants to stop sets a flag there and
 * returns a value libcurl takes as an abort, so the flags are looked at before the bare CURLcode.
 * Calls share nothing but the one-time library set-up.
 */
#include "client/http_request.h"

#include "client/client_errors.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace tolvaris {

namespace {

using Clock = std::chrono::steady_clock;

void global_init_once() {
    // curl_global_init is not thread-safe itself; every request goes through here.
    static std::once_flag once;
    // Threads that arrive while the first is still initialising wait here, so none goes on to
    // curl_easy_init too early.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The callbacks get this as their user pointer, so it must stay in place until perform_watched
// returns. The two flags tell send_http_request why a callback stopped the transfer.
struct Transfer {
    QByteArray body;
    qint64 max_bytes = 0;
    bool too_large = false;
    int idle_timeout_ms = 0;
    // The idle clock starts here, so name lookup and connecting count as waiting until the first
    // byte moves.
    Clock::time_point last_activity = Clock::now();
    curl_off_t last_down = 0;
    curl_off_t last_up = 0;
    bool idle_timed_out = false;
    QByteArray retry_after;
};

// Keeps the Retry-After header of the final reply; a new status line (after
// an interim reply) starts over.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // libcurl hands over one header line per call without a terminating zero, hence the explicit
    // length; trimming drops the line end.
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(bytes)).trimmed();
    if (line.startsWith("HTTP/"))
        transfer->retry_after.clear();
    // "Retry-After: 120" has its colon at 11 and leaves "120"; a line without a colon gives -1 and
    // is passed over.
    const qsizetype colon = line.indexOf(':');
    if (colon > 0 && line.first(colon).trimmed().compare("Retry-After", Qt::CaseInsensitive) == 0)
        transfer->retry_after = line.mid(colon + 1).trimmed();
    return bytes;
}

// Runs after libcurl has unpacked the reply, so the limit counts unpacked bytes. A body of exactly
// max_bytes passes; the chunk that would exceed it is refused whole.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (transfer->body.size() + static_cast<qint64>(bytes) > transfer->max_bytes) {
        transfer->too_large = true;
        return 0; // makes libcurl stop with CURLE_WRITE_ERROR
    }
    transfer->body.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

// The time-out applies to every wait for data, not to the whole transfer: a
// large document that keeps arriving is never cut off.
int on_progress(void* user, curl_off_t, curl_off_t down_now, curl_off_t, curl_off_t up_now) {
    auto* transfer = static_cast<Transfer*>(user);
    const Clock::time_point now = Clock::now();
    // Bytes sent count as activity too, so a slow upload that keeps moving does not time out.
    if (down_now != transfer->last_down || up_now != transfer->last_up) {
        transfer->last_down = down_now;
        transfer->last_up = up_now;
        transfer->last_activity = now;
        return 0;
    }
    // With 30000 ms and the last byte at second 10, the first call after second 40 stops the
    // transfer; a non-zero return makes libcurl abort.
    if (now - transfer->last_activity > std::chrono::milliseconds(transfer->idle_timeout_ms)) {
        transfer->idle_timed_out = true;
        return 1;
    }
    return 0;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// curl_easy_perform, but woken every 100 ms: libcurl's own waits may last a
// second, which would let a short time-out run long. The idle check itself
// is on_progress, which every curl_multi_perform call reaches.
CURLcode perform_watched(CURL* handle) {
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    // Without a multi handle the request still runs, and on_progress still watches it, though it
    // may be called less often.
    if (!multi || curl_multi_add_handle(multi.get(), handle) != CURLM_OK)
        return curl_easy_perform(handle);
    CURLcode result = CURLE_OK;
    int running = 1;
    while (running > 0) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    int queued = 0;
    // curl_multi_perform reports only on the multi handle; the transfer's own result comes as a
    // message, which must be read before the handle is removed.
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
            result = message->data.result;
    // Detaches the easy handle before the multi handle is destroyed; the caller still owns it and
    // reads its timings.
    curl_multi_remove_handle(multi.get(), handle);
    return result;
}

// The TLS codes must be listed because the TCP connect time is already set when a handshake fails.
// A malformed URL or a refused scheme counts too, as no connection came about.
bool is_connect_failure(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return true;
    default:
        return false;
    }
}

std::string reason_text(CURLcode code, const char* error_buffer) {
    if (error_buffer[0] != '\0')
        return error_buffer;
    return curl_easy_strerror(code);
}

} // namespace

HttpReply send_http_request(const HttpRequest& request) {
    global_init_once();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        throw ReplyError("Could not start an HTTP request");
    CURL* handle = curl.get();

    Transfer transfer;
    transfer.max_bytes = request.max_reply_bytes;
    transfer.idle_timeout_ms = request.timeout_ms;
    // Starts empty so that reason_text can tell whether libcurl wrote a detailed message or the
    // general text for the code is needed.
    char error_buffer[CURL_ERROR_SIZE] = {0};

    const std::string url = request.url.toStdString();
    const std::string method = request.method.toStdString();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its time-outs, which would not suit a program with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout_ms));
    // Progress calls are off by default; without this on_progress would not run and the idle
    // time-out would be lost.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    // Large result lists shrink several times over; libcurl unpacks them.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "gzip");
    // Every request opens its own connection, so the ping includes its set-up.
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    const std::string ca_file = request.ca_file.toStdString();
    if (!ca_file.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file.c_str());
    if (method == "POST") {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        // libcurl keeps this pointer and does not copy the body, so request.body must stay
        // unchanged until the transfer ends. The explicit size lets it contain zero bytes.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.constData());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
    } else if (method != "GET") {
        // Setting POSTFIELDS below turns the request into a POST; the custom method keeps the
        // right word on the request line.
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (!request.body.isEmpty()) {
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.constData());
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body.size()));
        }
    }

    curl_slist* raw_headers = nullptr;
    for (const auto& [name, value] : request.headers)
        raw_headers = curl_slist_append(raw_headers, QByteArray(name + ": " + value).constData());
    // libcurl would otherwise add "Expect: 100-continue" to larger POSTs and wait for it.
    raw_headers = curl_slist_append(raw_headers, "Expect:");
    std::unique_ptr<curl_slist, SlistDeleter> headers(raw_headers);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode code = perform_watched(handle);
    if (code != CURLE_OK) {
        if (transfer.too_large)
            throw ReplyError("Server reply too large (over " +
                             std::to_string(request.max_reply_bytes / (1024 * 1024)) + " MB)");
        // Stays 0 when no TCP connection was completed, which separates NetworkError from
        // ReplyError below.
        curl_off_t connect_us = 0;
        curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connect_us);
        if (transfer.idle_timed_out || code == CURLE_OPERATION_TIMEDOUT) {
            const std::string text = "Timed out after " + std::to_string(request.timeout_ms) +
                                     " ms waiting for the server";
            if (connect_us == 0)
                throw NetworkError(text);
            throw ReplyError(text);
        }
        if (is_connect_failure(code) || connect_us == 0)
            throw NetworkError(reason_text(code, error_buffer));
        throw ReplyError(reason_text(code, error_buffer));
    }

    // Redirects are not followed, as libcurl does so only when told to; a 3xx status reaches the
    // caller like any other.
    HttpReply reply;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t first_byte_us = 0;
    curl_easy_getinfo(handle, CURLINFO_STARTTRANSFER_TIME_T, &first_byte_us);
    reply.status = static_cast<int>(status);
    // libcurl counts in microseconds from the start of the request: 12345 becomes 12.345 ms, with
    // lookup, connecting and the TLS handshake included.
    reply.ping_ms = static_cast<double>(first_byte_us) / 1000.0;
    reply.body = std::move(transfer.body);
    reply.retry_after = std::move(transfer.retry_after);
    return reply;
}

} // namespace tolvaris

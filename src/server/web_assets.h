#pragma once

// The search page and its assets, compiled into the server: "/" is the page,
// "/app/{name}" its style sheet and script. Every reply carries the headers
// that keep the page to itself: a Content-Security-Policy that runs only the
// page's own script and lets no other site frame it, nosniff, no referrer.

#include "server/http_server.h"

#include <optional>
#include <string_view>

namespace tolvaris::server {

// The page's security headers, added to `reply`.
void add_page_headers(Reply& reply);

// The asset served at `path` ("/", "/app/app.js", ...), or absent.
[[nodiscard]] std::optional<Reply> web_asset(std::string_view path);

} // namespace tolvaris::server

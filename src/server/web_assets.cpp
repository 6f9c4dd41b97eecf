#include "server/web_assets.h"

#include <QFile>
#include <QString>

#include <array>
#include <utility>

namespace tolvaris::server {

namespace {

// Inline style is allowed for the preview, whose page carries its own style
// sheet and shows in a frame without scripts; script comes from the page's
// own file only.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "connect-src 'self'; img-src 'self' data: blob:; frame-src 'self' about:; "
    "base-uri 'none'; form-action 'self'; object-src 'none'; frame-ancestors 'none'";

struct AssetEntry {
    std::string_view path;
    const char* resource;
    const char* content_type;
};

constexpr std::array<AssetEntry, 4> kAssets = {{
    {"/", ":/web/index.html", "text/html; charset=utf-8"},
    {"/app/", ":/web/index.html", "text/html; charset=utf-8"},
    {"/app/app.css", ":/web/app.css", "text/css; charset=utf-8"},
    {"/app/app.js", ":/web/app.js", "text/javascript; charset=utf-8"},
}};

} // namespace

void add_page_headers(Reply& reply) {
    reply.headers.emplace_back("Content-Security-Policy", kContentSecurityPolicy);
    reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
    reply.headers.emplace_back("X-Frame-Options", "DENY");
    reply.headers.emplace_back("Referrer-Policy", "no-referrer");
    reply.headers.emplace_back("Cross-Origin-Opener-Policy", "same-origin");
}

std::optional<Reply> web_asset(std::string_view path) {
    for (const AssetEntry& asset : kAssets) {
        if (asset.path != path)
            continue;
        QFile file(QString::fromLatin1(asset.resource));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        Reply reply;
        reply.content_type = asset.content_type;
        reply.body = file.readAll().toStdString();
        // The page changes with the server: a new binary, a new page.
        reply.headers.emplace_back("Cache-Control", "no-cache");
        add_page_headers(reply);
        return reply;
    }
    return std::nullopt;
}

} // namespace tolvaris::server

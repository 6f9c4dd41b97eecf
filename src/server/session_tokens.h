#pragma once

// Signed, expiring session tokens. A token carries the user name and its
// expiry and is signed (HMAC-SHA-256) with a 256-bit secret, so any server
// instance that reads the same secret file accepts it and none keeps a
// session table:
//
//   base64url("1|{expiry, Unix seconds}|{user}") "." base64url(signature)

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace tolvaris::server {

using SystemTime = std::chrono::system_clock::time_point;

// The secret of `file`: 64 hex digits. On first start the file is created with
// 256 random bits, readable by the owner only; it appears whole or not at all,
// and of several instances starting at once all read the one written first. A file that others may
// read, or that holds anything else, is refused (std::runtime_error), never replaced.
[[nodiscard]] std::string load_or_create_secret(const std::filesystem::path& file);

class TokenSigner {
public:
    explicit TokenSigner(std::string secret); // the raw 32 bytes

    [[nodiscard]] std::string issue(const std::string& user, SystemTime expiry) const;
    // The user of a well-signed token that has not expired at `now`.
    [[nodiscard]] std::optional<std::string> verify(const std::string& token, SystemTime now) const;

private:
    [[nodiscard]] std::string sign(const std::string& payload) const;

    std::string secret_;
};

} // namespace tolvaris::server

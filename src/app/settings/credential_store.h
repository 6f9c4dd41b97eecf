#pragma once

// Where the library server's session token is kept between runs: the
// platform's credential store, never the settings file.

#include <QString>

#include <optional>

namespace tolvaris {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The stored token; std::nullopt when none is stored or no store is available.
    [[nodiscard]] virtual std::optional<QString> read_token() = 0;
    // Stores `token`; an empty token removes the entry.
    virtual void write_token(const QString& token) = 0;
};

// The platform store through QtKeychain (Credential Manager, Keychain, Secret
// Service). Every job runs under a time-out of our own, because a locked
// keyring can wait forever on a password prompt. Any error other than "no
// entry" counts as "no credential store": the token is then not kept, and one
// console line says so the first time.
class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(int timeout_ms = 3000);
    [[nodiscard]] std::optional<QString> read_token() override;
    void write_token(const QString& token) override;

    [[nodiscard]] bool available() const { return available_; }

    static constexpr const char* kService = "Tolvaris Library";
    static constexpr const char* kEntry = "server_token";

private:
    void report_unavailable(const QString& reason);

    int timeout_ms_;
    bool available_ = true;
};

// Keeps the token in memory only; for tests and for runs without a store.
class MemoryCredentialStore : public CredentialStore {
public:
    [[nodiscard]] std::optional<QString> read_token() override { return token_; }
    void write_token(const QString& token) override {
        token_ = token.isEmpty() ? std::nullopt : std::optional<QString>(token);
    }

private:
    std::optional<QString> token_;
};

} // namespace tolvaris

/*
 * Turns a user name and an expiry into a signed token and back, with a secret that lives in a
 * file. The secret is loaded, or created on first use, and handed as 32 raw bytes to a signer that
 * keeps only that. Issuing signs the plain payload and encodes payload and signature separately;
 * verifying decodes both and checks the signature before it reads any field. A token refused for
 * its form, signature or expiry gives an empty result, while trouble with the secret throws.
 */
#include "server/session_tokens.h"

#include "server/user_file.h"

#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvaris::server {

namespace {

constexpr size_t kSecretBytes = 32;

std::string to_base64url(const std::string& bytes) {
    // The encoded length counts the terminating NUL, so the buffer can be returned as a C string:
    // 32 bytes give 43 characters plus the NUL.
    std::vector<char> out(
        sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING));
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return out.data();
}

std::optional<std::string> from_base64url(const std::string& text) {
    // Decoding never yields more bytes than it reads characters, so the text's own size is room
    // enough until the resize below.
    std::string out(text.size(), '\0');
    size_t length = 0;
    // With no characters to ignore and no end pointer, one character outside the alphabet fails
    // the whole text instead of ending it early.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
        return std::nullopt;
    out.resize(length);
    return out;
}

// Writes a new secret beside `file` and links it into place. Only a whole
// file ever appears under the name, and link() never replaces one: of
// instances starting at once, one wins and the others read its secret.
// False when another instance's secret got there first.
bool create_secret_file(const std::filesystem::path& file) {
    unsigned char secret[kSecretBytes];
    randombytes_buf(secret, sizeof secret);
    char hex[kSecretBytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, secret, sizeof secret);
    sodium_memzero(secret, sizeof secret);
    // Staying in the same folder keeps both names on one file system, which link() requires;
    // mkostemp fills in the X's in place.
    std::string temporary = file.string() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // exclusive, mode 0600
    if (fd < 0)
        throw std::runtime_error("Cannot create the secret file " + file.string());
    const std::string line = std::string(hex) + "\n";
    sodium_memzero(hex, sizeof hex);
    // The data is synced before the name is linked, so the final name is not given to a file whose
    // contents were not written out.
    const bool written =
        ::fchmod(fd, 0600) == 0 &&
        ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
        ::fsync(fd) == 0;
    ::close(fd);
    const int linked = written ? ::link(temporary.c_str(), file.c_str()) : -1;
    // Saved at once because unlink() may overwrite errno; it has meaning only when link() failed.
    const int link_error = errno;
    ::unlink(temporary.c_str());
    if (!written)
        throw std::runtime_error("Cannot write the secret file " + file.string());
    if (linked != 0 && link_error != EEXIST)
        throw std::runtime_error("Cannot create the secret file " + file.string());
    return linked == 0;
}

} // namespace

std::string load_or_create_secret(const std::filesystem::path& file) {
    ensure_sodium();
    std::string hex;
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        (void)create_secret_file(file); // ours, or the secret of whoever was first
        // A second stat covers both outcomes, so the permission check below also applies to a file
        // another instance created.
        if (::stat(file.c_str(), &info) != 0)
            throw std::runtime_error("Cannot create the secret file " + file.string());
    }
    // Any group or other bit refuses the file, not just reading: 0600 passes, 0640 and 0610 do
    // not.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw std::runtime_error("The secret file " + file.string() +
                                 " may be read by others; make it readable by its owner "
                                 "only (chmod 600)");
    {
        std::ifstream in(file);
        std::getline(in, hex);
    }
    std::string secret(kSecretBytes, '\0');
    size_t length = 0;
    // The length is checked first, so extra characters on the line are refused; lines after the
    // first are not read.
    if (hex.size() != kSecretBytes * 2 ||
        sodium_hex2bin(reinterpret_cast<unsigned char*>(secret.data()), secret.size(), hex.data(),
                       hex.size(), nullptr, &length, nullptr) != 0 ||
        length != kSecretBytes)
        throw std::runtime_error("The secret file " + file.string() +
                                 " does not hold 64 hex digits");
    return secret;
}

TokenSigner::TokenSigner(std::string secret) : secret_(std::move(secret)) {
    ensure_sodium();
    // The MAC functions take a bare pointer and read a fixed 32 bytes from it, so the size has to
    // be settled here.
    if (secret_.size() != crypto_auth_hmacsha256_KEYBYTES)
        throw std::invalid_argument("a token secret has 32 bytes");
}

std::string TokenSigner::sign(const std::string& payload) const {
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(payload.data()),
                           payload.size(), reinterpret_cast<const unsigned char*>(secret_.data()));
    return std::string(reinterpret_cast<const char*>(mac), sizeof mac);
}

std::string TokenSigner::issue(const std::string& user, SystemTime expiry) const {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(expiry.time_since_epoch()).count();
    // User "ann" with expiry 1700000000 gives "1|1700000000|ann"; the name goes last so that it
    // needs no escaping.
    const std::string payload = "1|" + std::to_string(seconds) + "|" + user;
    return to_base64url(payload) + "." + to_base64url(sign(payload));
}

std::optional<std::string> TokenSigner::verify(const std::string& token, SystemTime now) const {
    // Bounds the decoding and hashing spent on input that has not been authenticated yet.
    if (token.size() > 1024)
        return std::nullopt;
    const size_t dot = token.find('.');
    if (dot == std::string::npos)
        return std::nullopt;
    const std::optional<std::string> payload = from_base64url(token.substr(0, dot));
    const std::optional<std::string> mac = from_base64url(token.substr(dot + 1));
    // The size check must precede the verification, which reads a full MAC whatever the string
    // holds.
    if (!payload || !mac || mac->size() != crypto_auth_hmacsha256_BYTES)
        return std::nullopt;
    // libsodium compares in constant time, so the reply time does not show how much of a signature
    // matched.
    if (crypto_auth_hmacsha256_verify(reinterpret_cast<const unsigned char*>(mac->data()),
                                      reinterpret_cast<const unsigned char*>(payload->data()),
                                      payload->size(),
                                      reinterpret_cast<const unsigned char*>(secret_.data())) != 0)
        return std::nullopt;
    // Signed by us, so the layout is ours: "1|expiry|user".
    if (payload->rfind("1|", 0) != 0)
        return std::nullopt;
    // The search starts after the leading "1|": in "1|1700000000|ann" it finds index 12, so the
    // expiry is the 10 characters from index 2.
    const size_t bar = payload->find('|', 2);
    if (bar == std::string::npos)
        return std::nullopt;
    long long expiry = 0;
    try {
        expiry = std::stoll(payload->substr(2, bar - 2));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto now_seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // The expiry second itself is already too late: a token for 1700000000 is last accepted at
    // 1699999999.
    if (now_seconds >= expiry)
        return std::nullopt;
    return payload->substr(bar + 1);
}

} // namespace tolvaris::server

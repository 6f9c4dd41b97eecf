/*
 * Keeps user names and password hashes in a text file and checks logins against them. load_users
 * parses the file into a map, which check_login searches without touching the disk. add_user loads
 * that map, changes one entry and writes everything back through write_private_file. The functions
 * that hash or verify passwords call ensure_sodium first.
 */
#include "server/user_file.h"

#include <sodium.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvaris::server {

namespace {

constexpr const char* kHashPrefix = "$argon2id$";

// Content goes to a sibling file that is then renamed over the target, so a failure before the
// rename leaves the previous users file intact. Being in the same folder keeps both names on one
// filesystem, as rename requires.
void write_private_file(const std::filesystem::path& file, const std::string& content) {
    const std::filesystem::path temporary = file.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw UserFileError("Cannot write " + temporary.string() + ": " +
                            std::generic_category().message(errno));
    ::fchmod(fd, 0600); // an older temporary file may have had other bits
    size_t written = 0;
    while (written < content.size()) {
        // write may accept only part of the data, so each pass continues from the count already
        // written.
        const ssize_t step = ::write(fd, content.data() + written, content.size() - written);
        if (step <= 0) {
            ::close(fd);
            throw UserFileError("Cannot write " + temporary.string());
        }
        written += static_cast<size_t>(step);
    }
    // Flushed before the rename, so that after a crash the final name does not refer to data that
    // never reached the disk.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced)
        throw UserFileError("Cannot write " + temporary.string());
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    if (error)
        throw UserFileError("Cannot replace " + file.string() + ": " + error.message());
}

} // namespace

// The result is kept in a static, so after a failed initialisation every later call throws too.
// sodium_init returns 1 when already initialised, hence only negative values count as failure.
void ensure_sodium() {
    static std::once_flag once;
    static int result = 0;
    std::call_once(once, [] { result = sodium_init(); });
    if (result < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

// Length is counted in bytes, so 40 two-byte UTF-8 letters are 80 and too long.
bool valid_user_name(const std::string& name) {
    if (name.empty() || name.size() > 64)
        return false;
    for (const char ch : name) {
        // Where char is signed, UTF-8 bytes above 0x7F would be negative and fail the comparison
        // with 0x20; the cast lets them through.
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == ':' || byte <= 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

UserHashes load_users(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in)
        throw UserFileError("Cannot read the users file " + file.string());
    UserHashes users;
    std::string line;
    int line_no = 0;
    while (std::getline(in, line)) {
        ++line_no;
        // Accepts files saved with CRLF line ends.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        const size_t colon = line.find(':');
        // Without a colon both parts stay empty, and the check below rejects the line.
        const std::string name = colon == std::string::npos ? std::string() : line.substr(0, colon);
        const std::string hash =
            colon == std::string::npos ? std::string() : line.substr(colon + 1);
        if (!valid_user_name(name) || hash.rfind(kHashPrefix, 0) != 0)
            throw UserFileError("The users file " + file.string() + " has a malformed line " +
                                std::to_string(line_no));
        // If a name appears twice, the later line wins.
        users[name] = hash;
    }
    return users;
}

std::string hash_password(const std::string& password) {
    ensure_sodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(
            out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw UserFileError("Not enough memory to hash the password");
    // The string carries its own random salt and limits, so hashing the same password twice gives
    // different results.
    return out;
}

void add_user(const std::filesystem::path& file, const std::string& name,
              const std::string& password) {
    if (!valid_user_name(name))
        throw UserFileError("A user name has 1 to 64 characters and no ':', space or control "
                            "character");
    if (password.empty())
        throw UserFileError("The password is empty");
    // A missing file starts an empty list, but a malformed one throws before anything is written.
    // Only map entries are written back, so other comment lines and blank lines are not kept.
    UserHashes users;
    if (std::filesystem::exists(file))
        users = load_users(file);
    users[name] = hash_password(password);
    std::ostringstream out;
    out << "# tolvaris-server users: name:argon2id hash. Add one with 'tolvaris-server adduser'.\n";
    for (const auto& [user, hash] : users)
        out << user << ':' << hash << '\n';
    write_private_file(file, out.str());
}

bool check_login(const UserHashes& users, const std::string& name, const std::string& password) {
    ensure_sodium();
    const auto found = users.find(name);
    if (found == users.end()) {
        // Spend one verification's time on a hash no password matches.
        static const std::string kDecoy = hash_password("decoy password for unknown users");
        // The result is discarded, so an unknown name is refused whatever the password.
        [[maybe_unused]] const int ignored =
            crypto_pwhash_str_verify(kDecoy.c_str(), password.data(), password.size());
        return false;
    }
    // Salt and limits are read from the stored string, so hashes made with other limits still
    // verify.
    return crypto_pwhash_str_verify(found->second.c_str(), password.data(), password.size()) == 0;
}

} // namespace tolvaris::server

#pragma once

// The server's users: a text file of "name:hash" lines, the hash an argon2id
// string as libsodium writes it ("$argon2id$v=19$m=...,t=...,p=1$salt$hash").
// There is no built-in account: a server without a user refuses to start.
// The file is written readable by its owner only; the password itself never
// reaches the disk.

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

namespace tolvaris::server {

class UserFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using UserHashes = std::map<std::string, std::string>; // name -> argon2id hash

// A user name: 1 to 64 characters, none of them ":", white space or a
// control character.
[[nodiscard]] bool valid_user_name(const std::string& name);

// Reads the users file. Blank lines and lines starting with "#" are skipped;
// any other line without a valid name and an argon2id hash is an error
// naming its line number (never its content).
[[nodiscard]] UserHashes load_users(const std::filesystem::path& file);

// Adds the user, or replaces their hash, writing the file anew (mode 0600)
// through a temporary file beside it. Throws UserFileError for a bad name,
// an empty password or a file that cannot be written.
void add_user(const std::filesystem::path& file, const std::string& name,
              const std::string& password);

// An argon2id hash of the password (libsodium's interactive limits).
[[nodiscard]] std::string hash_password(const std::string& password);

// True when the password matches the user's hash. For an unknown user it
// still spends the time of one verification, so that the reply time does not
// tell which names exist.
[[nodiscard]] bool check_login(const UserHashes& users, const std::string& name,
                               const std::string& password);

// Initialises libsodium once; throws when it cannot be.
void ensure_sodium();

} // namespace tolvaris::server

// The server's security pieces on their own: tokens, the login slow-down and
// the users file.

#include "server/login_throttle.h"
#include "server/session_tokens.h"
#include "server/user_file.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <fstream>

namespace tolvaris::server {

namespace {

using namespace std::chrono_literals;

// A fixed instant handed to issue and verify, so the expiry checks do not depend on the real
// clock.
const SystemTime kNow = SystemTime(std::chrono::seconds(1'800'000'000));

} // namespace

// The expiry instant itself is already too late: one second before it the token passes, at exactly
// twelve hours it does not. The colon and the non-ASCII letter check that the name comes back byte
// for byte.
TEST(TokenSigner, AcceptsItsOwnTokenUntilItExpires) {
    const TokenSigner signer(std::string(32, 's'));
    const std::string token = signer.issue("alice:ü", kNow + 12h);
    EXPECT_EQ(signer.verify(token, kNow), "alice:ü");
    EXPECT_EQ(signer.verify(token, kNow + 12h - 1s), "alice:ü");
    EXPECT_EQ(signer.verify(token, kNow + 12h), std::nullopt);
    EXPECT_EQ(TokenSigner(std::string(32, 's')).verify(token, kNow), "alice:ü")
        << "any instance with the same secret accepts it";
    EXPECT_EQ(TokenSigner(std::string(32, 't')).verify(token, kNow), std::nullopt);
}

TEST(TokenSigner, RefusesEveryAlteredToken) {
    const TokenSigner signer(std::string(32, 's'));
    const std::string token = signer.issue("alice", kNow + 1h);
    const size_t dot = token.find('.');
    const TokenSigner other(std::string(32, 'o'));
    // The payload of a longer-lived token for another user, with alice's signature.
    const std::string other_payload = other.issue("root", kNow + 100h).substr(0, dot);
    // Covers empty input, a lone separator, a payload with no signature, one extra character at
    // either end, a signature one character short and a long run with no separator. Each has to
    // give nullopt rather than throw.
    for (const std::string& bad :
         {std::string(), std::string("."), token.substr(0, dot), token + "x", "x" + token,
          other_payload + token.substr(dot), token.substr(0, token.size() - 1),
          std::string(4096, 'a'), std::string("1|9999999999|root.AAAA")}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(signer.verify(bad, kNow), std::nullopt);
    }
}

TEST(Secret, IsCreatedOnceWithOwnerOnlyAccess) {
    QTemporaryDir dir;
    const std::filesystem::path file = dir.filePath(QStringLiteral("users.secret")).toStdString();
    const std::string secret = load_or_create_secret(file);
    EXPECT_EQ(secret.size(), 32u);
    // Equality, not a mask test: a group or other bit, or an execute bit for the owner, fails it.
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(load_or_create_secret(file), secret);
    QTemporaryDir other;
    EXPECT_NE(load_or_create_secret(other.filePath(QStringLiteral("s")).toStdString()), secret);

    // The temporary stream truncates the file and closes it at the end of the statement, so the
    // next call reads only this text. A damaged secret must raise an error; a silent replacement
    // would invalidate the tokens signed with the old one.
    std::ofstream(file) << "not hex\n";
    EXPECT_THROW((void)load_or_create_secret(file), std::runtime_error);
}

TEST(Secret, InstancesStartingAtOnceAllReadTheSameSecret) {
    for (int round = 0; round < 20; ++round) {
        // The race exists only while the file is missing, so each round starts in a new directory;
        // repeating it gives the threads more chances to overlap.
        QTemporaryDir dir;
        const std::string file = dir.filePath(QStringLiteral("users.secret")).toStdString();
        std::vector<std::string> secrets(8);
        std::atomic<int> failures{0};
        std::vector<std::thread> starts;
        for (size_t idx = 0; idx < secrets.size(); ++idx)
            starts.emplace_back([&, idx] {
                // An exception leaving a thread function would end the program, so it is counted
                // here and checked after the joins. Each thread writes only its own slot of
                // secrets, which is why that vector needs no lock.
                try {
                    secrets[idx] = load_or_create_secret(file);
                } catch (const std::exception&) {
                    ++failures;
                }
            });
        for (std::thread& start : starts)
            start.join();
        ASSERT_EQ(failures.load(), 0) << "round " << round;
        for (const std::string& secret : secrets)
            EXPECT_EQ(secret, secrets.front()) << "round " << round;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
                  QStringList{QStringLiteral("users.secret")})
            << "no temporary file is left behind";
    }
}

TEST(LoginThrottle, SlowsDownOneClientsGuessesAtANameAndForgetsOnSuccess) {
    LoginThrottle throttle;
    // Time is passed in, so the test steps through the waits without sleeping.
    const auto start = LoginThrottle::Clock::now();
    for (int attempt = 0; attempt < LoginThrottle::kFreeAttemptsPerName; ++attempt) {
        EXPECT_EQ(throttle.retry_after("10.0.0.1", "alice", start), 0);
        throttle.record_failure("10.0.0.1", "alice", start);
    }
    EXPECT_EQ(throttle.retry_after("10.0.0.1", "alice", start), 1);
    EXPECT_EQ(throttle.retry_after("10.0.0.2", "alice", start), 0)
        << "alice herself, from another address, is not locked out";
    EXPECT_EQ(throttle.retry_after("10.0.0.1", "bob", start), 0);
    EXPECT_EQ(throttle.retry_after("10.0.0.1", "alice", start + 1s), 0);
    // Each further failure doubles the wait.
    throttle.record_failure("10.0.0.1", "alice", start + 1s);
    // The failures at start, start + 1s and start + 3s give waits of 1, 2 and 4 seconds, each
    // failure coming once the wait before it has run out.
    EXPECT_EQ(throttle.retry_after("10.0.0.1", "alice", start + 1s), 2);
    throttle.record_failure("10.0.0.1", "alice", start + 3s);
    EXPECT_EQ(throttle.retry_after("10.0.0.1", "alice", start + 3s), 4);
    for (int attempt = 0; attempt < 30; ++attempt)
        throttle.record_failure("10.0.0.1", "alice", start + 3s);
    // Doubling 4 seconds thirty more times would reach 2^32, so the cap has to hold far beyond the
    // point where it first applies.
    EXPECT_EQ(throttle.retry_after("10.0.0.1", "alice", start + 3s),
              LoginThrottle::kMaxDelay.count());
    EXPECT_EQ(throttle.retry_after("10.0.0.2", "alice", start + 3s), 0);
    EXPECT_EQ(
        throttle.retry_after("10.0.0.1", "alice", start + 3s + LoginThrottle::kForgetAfter + 1s),
        0);
    throttle.record_success("10.0.0.1", "alice");
    // Only one second has passed since the last failure, less than the capped wait, so elapsed
    // time alone does not explain the 0.
    EXPECT_EQ(throttle.retry_after("10.0.0.1", "alice", start + 4s), 0);
}

TEST(LoginThrottle, SlowsDownAnAddressTryingManyNames) {
    LoginThrottle throttle;
    const auto now = LoginThrottle::Clock::now();
    for (int attempt = 0; attempt < LoginThrottle::kFreeAttemptsPerAddress; ++attempt)
        throttle.record_failure("10.0.0.9", "user" + std::to_string(attempt), now);
    // This name has no failures of its own, so the wait has to come from the count kept for the
    // address.
    EXPECT_GT(throttle.retry_after("10.0.0.9", "someone-new", now), 0);
    EXPECT_EQ(throttle.retry_after("10.0.0.8", "someone-new", now), 0);
    throttle.record_success("10.0.0.9", "user0");
    EXPECT_GT(throttle.retry_after("10.0.0.9", "someone-new", now), 0)
        << "one good account does not buy the address more guesses";
}

TEST(LoginThrottle, GuessesSpreadOverManyAddressesAreHeldBackNotRefused) {
    LoginThrottle throttle;
    const auto now = LoginThrottle::Clock::now();
    for (int attempt = 0; attempt <= LoginThrottle::kGlobalCeiling; ++attempt) {
        EXPECT_EQ(throttle.failure_delay(now), 0ms);
        throttle.record_failure("10.1." + std::to_string(attempt / 200) + "." +
                                    std::to_string(attempt % 200),
                                "alice", now);
    }
    EXPECT_GT(throttle.failure_delay(now), 0ms);
    for (int attempt = 0; attempt < 20 * LoginThrottle::kGlobalCeiling; ++attempt)
        throttle.record_failure("10.2.0." + std::to_string(attempt % 250), "alice", now);
    EXPECT_EQ(throttle.failure_delay(now), LoginThrottle::kMaxFailureDelay);
    EXPECT_EQ(throttle.retry_after("10.9.9.9", "alice", now), 0)
        << "a correct login from a fresh address is still checked";
    // The failures all carry the same instant, so 61 seconds later none of them counts any more.
    EXPECT_EQ(throttle.failure_delay(now + 61s), 0ms);
}

class UserFileLineTest : public ::testing::TestWithParam<const char*> {};

TEST_P(UserFileLineTest, AMalformedLineIsNamedByNumberOnly) {
    QTemporaryDir dir;
    const std::filesystem::path file = dir.filePath(QStringLiteral("users")).toStdString();
    std::ofstream(file) << "# comment\n\n" << GetParam() << "\n";
    try {
        (void)load_users(file);
        ADD_FAILURE() << "accepted";
    } catch (const UserFileError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("line 3"), std::string::npos) << message;
        EXPECT_EQ(message.find(GetParam()), std::string::npos) << "the line is not quoted";
    }
}

// In order: no hash, text that is not a hash, an empty name, a space in the name, and a hash
// tagged argon2i instead of argon2id.
INSTANTIATE_TEST_SUITE_P(Lines, UserFileLineTest,
                         ::testing::Values("alice", "alice:plain-text-password",
                                           ":$argon2id$v=19$m=65536,t=2,p=1$x$y",
                                           "al ice:$argon2id$v=19$m=65536,t=2,p=1$x$y",
                                           "alice:$argon2i$v=19$m=65536,t=2,p=1$x$y"));

TEST(UserFile, AddingAUserKeepsTheOthersAndReplacesTheirOwnHash) {
    QTemporaryDir dir;
    const std::filesystem::path file = dir.filePath(QStringLiteral("users")).toStdString();
    add_user(file, "alice", "first");
    add_user(file, "bob", "bobs");
    add_user(file, "alice", "second");
    const UserHashes users = load_users(file);
    // Adding alice twice must leave one entry for her, so two users remain and not three.
    ASSERT_EQ(users.size(), 2u);
    EXPECT_TRUE(check_login(users, "alice", "second"));
    EXPECT_FALSE(check_login(users, "alice", "first"));
    EXPECT_TRUE(check_login(users, "bob", "bobs"));
    EXPECT_FALSE(check_login(users, "nobody", "bobs"));
    EXPECT_THROW(add_user(file, "carol", ""), UserFileError);
    EXPECT_THROW(add_user(file, std::string(65, 'c'), "pw"), UserFileError);
}

} // namespace tolvaris::server

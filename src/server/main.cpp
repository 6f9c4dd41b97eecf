// tolvaris-server: serves a library folder of card stores to the application's
// server mode.
//
//   tolvaris-server --library ROOT [--listen 127.0.0.1:8765] [--users FILE]
//                   [--token-ttl SECONDS] [--cert FILE --key FILE]
//                   [--trusted-proxy ADDR]... [--max-connections N]
//                   [--max-connections-per-address N] [--header-timeout SECONDS]
//   tolvaris-server adduser FILE NAME

#include "model/diagnostics.h"
#include "server/library_server.h"
#include "server/user_file.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace tolvaris::server;
namespace fs = std::filesystem;

constexpr const char* kUsage =
    "Usage: tolvaris-server --library ROOT [--listen HOST:PORT] [--users FILE]\n"
    "                       [--token-ttl SECONDS] [--cert FILE --key FILE]\n"
    "                       [--trusted-proxy ADDR]... [--max-connections N]\n"
    "                       [--max-connections-per-address N] [--header-timeout SECONDS]\n"
    "       tolvaris-server adduser FILE NAME\n"
    "\n"
    "Serves every folder below ROOT that holds a tolvaris_cache.db, read only; each\n"
    "top-level folder of ROOT is a collection. adduser adds user NAME to the users file\n"
    "FILE and reads the password from the terminal, or one line of standard input.\n";

// A row here is for printing only: run_server() compares options against its own literals, so a
// new option needs a branch there and a mention in kUsage as well. Defaults named in the help,
// such as 4096 connections, are plain text too.
struct ServerOption {
    const char* names;
    const char* value; // nullptr for a switch
    const char* help;
};

// The options --help lists (and the manual page, which is made from it).
constexpr ServerOption kOptions[] = {
    {"--library", "ROOT", "The folder whose card stores are served (required)."},
    {"--listen", "HOST:PORT", "Where to listen (127.0.0.1:8765; port 0 takes any free port)."},
    {"--users", "FILE",
     "The users file (~/.config/tolvaris-server/users); its signing secret is kept beside it as "
     "FILE.secret, created on first start."},
    {"--token-ttl", "SECONDS", "How long a login token lasts (43200)."},
    {"--cert", "FILE", "The TLS certificate, with --key: the server then speaks HTTPS."},
    {"--key", "FILE", "The TLS private key, with --cert."},
    {"--trusted-proxy", "ADDR",
     "A load balancer in front: only from there is X-Forwarded-For believed (repeatable)."},
    {"--max-connections", "N", "Connections open at once (4096)."},
    {"--max-connections-per-address", "N", "Connections from one client address (128)."},
    {"--header-timeout", "SECONDS", "The time a request's headers may take to arrive (5)."},
    {"-h, --help", nullptr, "Displays this help."},
};

// kUsage and the options, laid out as the command-line tool's help is.
std::string help_text() {
    constexpr size_t kHelpColumn = 40;
    constexpr size_t kLineWidth = 79;
    std::string text = std::string(kUsage) + "\nOptions:\n";
    for (const ServerOption& option : kOptions) {
        std::string left = std::string("  ") + option.names;
        if (option.value != nullptr)
            left += std::string(" <") + option.value + ">";
        // Pads to 40 characters, or by two spaces if the left part is longer, so that it never
        // touches the help. "  --library <ROOT>" has 18 characters and gets 22 spaces.
        left.resize(std::max(left.size() + 2, kHelpColumn), ' ');
        // The help wrapped at word boundaries under its column.
        std::string line = left;
        std::string word;
        // The added space ends the last word. Words move to the line only at a space, so without
        // it that word would be lost.
        const std::string help = std::string(option.help) + ' ';
        for (const char character : help) {
            if (character != ' ') {
                word += character;
                continue;
            }
            // Breaks before a word that would pass column 79; the space after the word is not
            // counted, as it is cut off at a line's end. The second test stops a very long word
            // from first putting out a line with no help on it.
            if (line.size() + word.size() > kLineWidth && line.size() > kHelpColumn) {
                line.erase(line.find_last_not_of(' ') + 1);
                text += line + '\n';
                line = std::string(kHelpColumn, ' ');
            }
            line += word + ' ';
            word.clear();
        }
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + '\n';
    }
    return text;
}

// A positive whole number, or nullopt.
std::optional<long long> positive_number(const std::string& value) {
    // stoll throws when there are no digits or the number does not fit, and both end as nullopt.
    // It accepts trailing text, which `used` catches: for "12s" it reads 12 and sets used to 2,
    // but the size is 3, so the value is refused.
    try {
        size_t used = 0;
        const long long number = std::stoll(value, &used);
        if (used == value.size() && number > 0)
            return number;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Prints the message with the full help and gives exit status 2, where failure() gives 1. Neither
// ends the program: the caller has to return the value up to main().
int usage_error(const std::string& message) {
    std::fprintf(stderr, "tolvaris-server: %s\n\n%s", message.c_str(), help_text().c_str());
    return 2;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "tolvaris-server: %s\n", message.c_str());
    return 1;
}

// A variable that is set but empty counts as unset, since it would turn the result into a relative
// path. With neither variable, the file is looked for in the working directory.
fs::path default_users_file() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return fs::path(config) / "tolvaris-server" / "users";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".config" / "tolvaris-server" / "users";
    return "tolvaris-server-users";
}

std::string read_line_without_echo(const char* prompt) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios saved{};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also discards input typed but not yet read, so keys pressed before the prompt
        // do not become part of the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        // Echo has to come back before returning, or the terminal would stay silent. The Enter
        // that ended the line was not shown either, so the newline is written by hand.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The name and the password are checked before anything on disk changes, so a refusal leaves the
// users file as it was. Piped input is read once, without a prompt or a repeat, for use in
// scripts.
int run_adduser(const std::vector<std::string>& args) {
    if (args.size() != 2)
        return usage_error("adduser takes FILE and NAME");
    const fs::path file = args[0];
    const std::string& name = args[1];
    if (!valid_user_name(name))
        return failure("A user name has 1 to 64 characters and no ':', space or control "
                       "character");
    std::string password;
    if (isatty(STDIN_FILENO)) {
        password = read_line_without_echo("Password: ");
        if (read_line_without_echo("Repeat password: ") != password)
            return failure("The passwords differ; nothing was changed");
    } else {
        std::getline(std::cin, password);
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
    }
    if (password.empty())
        return failure("The password is empty; nothing was changed");
    try {
        if (file.has_parent_path())
            fs::create_directories(file.parent_path());
        add_user(file, name, password);
    } catch (const std::exception& error) {
        return failure(error.what());
    }
    std::fprintf(stderr, "tolvaris-server: user '%s' saved in %s\n", name.c_str(), file.c_str());
    return 0;
}

bool valid_ip_address(const std::string& text) {
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, text.c_str(), &v4) == 1 ||
           inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

// The address as the server writes it ("::FFFF:1.2.3.4" -> "1.2.3.4", "::0001" -> "::1").
std::string canonical_ip_address(const std::string& text) {
    in_addr v4{};
    in6_addr v6{};
    char out[INET6_ADDRSTRLEN] = {};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return inet_ntop(AF_INET, &v4, out, sizeof out) ? out : text;
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1)
        return text;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        // An IPv4-mapped address holds the IPv4 address in its last four bytes. Both structures
        // use network byte order, so they are copied unchanged.
        std::memcpy(&v4, &v6.s6_addr[12], 4);
        return inet_ntop(AF_INET, &v4, out, sizeof out) ? out : text;
    }
    return inet_ntop(AF_INET6, &v6, out, sizeof out) ? out : text;
}

// Splits at the last colon, since an IPv6 host has colons of its own: "[::1]:8765" gives host
// "::1" and port 8765. The config is written only after the port passes, so a refused text leaves
// its address as it was.
bool parse_listen(const std::string& text, ServerConfig& config) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    try {
        size_t used = 0;
        const int port = std::stoi(text.substr(colon + 1), &used);
        if (used != text.size() - colon - 1 || port < 0 || port > 65535)
            return false;
        config.host = host;
        config.port = port;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Stops the server on SIGINT or SIGTERM. The stop_signals are blocked in every
// thread and taken by sigwait here, so stop() never runs in a signal handler.
void stop_on_signals(LibraryServer& server, const sigset_t& stop_signals) {
    // The signal set is copied because the detached thread outlives this call, while the server is
    // held by reference. sigwait needs the signals blocked beforehand, which run_server() sees to.
    std::thread([&server, stop_signals] {
        int signal_no = 0;
        sigwait(&stop_signals, &signal_no);
        tolvaris::console_line(QStringLiteral("tolvaris-server: stopping"));
        server.stop();
    }).detach();
}

int run_server(const std::vector<std::string>& args) {
    // The log goes to standard error; standard output carries only the
    // "Listening on" line that scripts wait for.
    tolvaris::set_console_stream(stderr);
    ServerConfig config;
    config.users_file = default_users_file();
    for (size_t idx = 0; idx < args.size(); ++idx) {
        const std::string& option = args[idx];
        if (option == "--help" || option == "-h") {
            std::fputs(help_text().c_str(), stdout);
            return 0;
        }
        // The options from here on take a value, which is why --help is handled above. Repeating
        // one replaces its earlier value, except --trusted-proxy, which adds to a list.
        if (idx + 1 >= args.size())
            return usage_error("missing value after " + option);
        const std::string& value = args[++idx];
        if (option == "--library") {
            config.library_root = value;
        } else if (option == "--listen") {
            if (!parse_listen(value, config))
                return usage_error("--listen takes HOST:PORT, not '" + value + "'");
        } else if (option == "--users") {
            config.users_file = value;
        } else if (option == "--token-ttl") {
            const std::optional<long long> seconds = positive_number(value);
            if (!seconds)
                return usage_error("--token-ttl takes a positive number of seconds");
            config.token_ttl = std::chrono::seconds(*seconds);
        } else if (option == "--header-timeout") {
            const std::optional<long long> seconds = positive_number(value);
            if (!seconds)
                return usage_error("--header-timeout takes a positive number of seconds");
            config.http.header_deadline = std::chrono::seconds(*seconds);
        } else if (option == "--max-connections" || option == "--max-connections-per-address") {
            const std::optional<long long> count = positive_number(value);
            if (!count)
                return usage_error(option + " takes a positive number");
            (option == "--max-connections" ? config.http.max_connections
                                           : config.http.max_connections_per_address) =
                static_cast<size_t>(*count);
        } else if (option == "--trusted-proxy") {
            if (!valid_ip_address(value))
                return usage_error("--trusted-proxy takes an IP address, not '" + value + "'");
            config.trusted_proxies.push_back(canonical_ip_address(value));
        } else if (option == "--cert") {
            config.cert_file = value;
        } else if (option == "--key") {
            config.key_file = value;
        } else {
            return usage_error("unknown option '" + option + "'");
        }
    }
    // Checked after the loop, so options may come in any order and --help works without a library.
    if (config.library_root.empty())
        return usage_error("--library ROOT is required");

    // Blocking comes before the server is built, because a new thread inherits the mask of the
    // thread that starts it. A thread with these signals unblocked could take SIGINT by its
    // default action, ending the process without stop().
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Writing to a socket or pipe whose reader has gone then fails with EPIPE instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<LibraryServer> server;
    try {
        server = std::make_unique<LibraryServer>(config);
    } catch (const std::exception& error) {
        return failure(error.what());
    }
    size_t databases = 0;
    for (const ServedCollection& collection : server->catalog().collections())
        databases += collection.databases.size();
    tolvaris::console_line(QStringLiteral("tolvaris-server: %1 databases in %2 collections from %3")
                               .arg(QString::number(databases),
                                    QString::number(server->catalog().collections().size()),
                                    QString::fromStdString(server->catalog().root().string())));
    if (!server->uses_tls() && !is_loopback_host(config.host))
        tolvaris::console_line(QStringLiteral("tolvaris-server: WARNING: serving ") +
                               QString::fromStdString(config.host) +
                               QStringLiteral(" without TLS: passwords and tokens cross the "
                                              "network in the clear. Give --cert and --key, or "
                                              "put a TLS proxy in front."));
    // Comes after construction, as the thread needs the server, and before run(). A signal that
    // arrived while the server was being built is still pending, and sigwait takes it at once.
    stop_on_signals(*server, stop_signals);
    const char* scheme = server->uses_tls() ? "https" : "http";
    try {
        // Prints the port handed to the callback, since config.port may be 0. The flush is needed
        // when standard output is a pipe: the line would otherwise sit in the buffer while a
        // script waits for it.
        server->run([&](int port) {
            std::printf("Listening on %s://%s:%d\n", scheme, config.host.c_str(), port);
            std::fflush(stdout);
        });
    } catch (const std::exception& error) {
        return failure(error.what());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Only the first argument selects the subcommand, so "--library adduser" still serves a folder
    // of that name. The rest is passed on as FILE and NAME.
    if (!args.empty() && args.front() == "adduser")
        return run_adduser({args.begin() + 1, args.end()});
    return run_server(args);
}

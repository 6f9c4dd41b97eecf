#pragma once

// The commands that convert documents or reach a library server (update,
// convert, cards, remote) run in a program of their own, tolvaris-cli-tools:
// only it links the .docx reader (libzip, pugixml) and the HTTP client
// (libcurl and the TLS, Kerberos and LDAP libraries behind it). tolvaris-cli
// itself then loads little more than Qt Core and SQLite, so a search, a
// status or a render starts in a few milliseconds.

namespace tolvaris::cli {

// Hands the whole command line over to tolvaris-cli-tools: on POSIX systems
// the program replaces this process (same process id, standard streams,
// signals and exit code); elsewhere it runs as a child with the same streams
// and its exit code is returned. `argc` and `argv` are main's: making the
// application may take Qt's own options out of them. Looks beside
// tolvaris-cli first (a build
// tree), then where an installation puts it. Returns 1 with a one-line error
// when the program is missing or cannot be started.
int run_in_tools_program(int& argc, char** argv);

} // namespace tolvaris::cli

// The least a program built on Qt Core costs to start and end: the dynamic
// loader maps and relocates Qt Core and what it links (ICU, glib, the C++
// library). search_vs_sqlite times it beside the sqlite3 shell's own start,
// which gives the part of a short search that no work inside it can save.

#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
    const QString program = QString::fromLocal8Bit(argc > 0 ? argv[0] : "");
    std::printf("%lld\n", static_cast<long long>(program.size()));
    return 0;
}

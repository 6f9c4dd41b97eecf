// The program: one window over the application object.

#include "app/settings/settings_file.h"
#include "app/window/tolvaris_gui.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QStandardPaths>

#include <cstdio>
#include <string_view>

#include <unistd.h>

namespace {

// What `tolvaris --help` prints, without a display: the window takes no
// options of its own (every choice is made in it and kept in its settings
// file), only Qt's standard ones. The manual page is made from this text.
constexpr const char* kHelp =
    "Usage: tolvaris [options]\n"
    "Tolvaris' Library: searches a folder of Verbatim-style .docx evidence files and hands the\n"
    "cards found to Word or the clipboard. The folder, the converter, the library server and\n"
    "every other choice are made in the window and kept in tolvaris_settings.json (beside a\n"
    "build, else in ~/.config/Tolvaris/tolvaris/). TOLVARIS_DEBUG=1 prints timing lines.\n"
    "\n"
    "Options:\n"
    "  -h, --help         Displays this help.\n"
    "  -platform <NAME>   The Qt platform plugin (xcb, wayland, offscreen, ...).\n";

bool asks_for_help(int argc, char* argv[]) {
    for (int arg_idx = 1; arg_idx < argc; ++arg_idx) {
        const std::string_view arg(argv[arg_idx]);
        if (arg == "--help" || arg == "-h")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    if (asks_for_help(argc, argv)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    // WebEngine refuses to start as root unless its sandbox is off; only then.
#ifndef _WIN32
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
#endif
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tolvaris"));
    QApplication::setOrganizationName(QStringLiteral("Tolvaris"));

    QMainWindow window;
    tolvaris::GuiOptions options;
    // A build keeps its resources beside the program. An installed program finds
    // them in the shared data folder and never writes beside itself: its settings
    // live in the user's configuration folder.
    const QDir program_dir(QApplication::applicationDirPath());
    if (program_dir.exists(QStringLiteral("resources"))) {
        options.resource_dir = program_dir.filePath(QStringLiteral("resources"));
    } else {
        options.resource_dir =
            QDir::cleanPath(program_dir.filePath(QString::fromUtf8(TOLVARIS_INSTALLED_RESOURCES)));
        options.settings_path =
            QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
                .filePath(QString::fromUtf8(tolvaris::kSettingsFilename));
    }
    tolvaris::tolvarisGUI gui(&window, options);
    window.show();
    return QApplication::exec();
}

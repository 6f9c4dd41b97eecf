// The program: one window over the application object.

#include "app/settings/settings_file.h"
#include "app/window/tolvaris_gui.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QStandardPaths>

#include <unistd.h>

int main(int argc, char* argv[]) {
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

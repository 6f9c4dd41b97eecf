// The program: one window over the application object.

#include "app/tolvaris_gui.h"

#include <QApplication>
#include <QMainWindow>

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
    options.resource_dir = QApplication::applicationDirPath() + QStringLiteral("/resources");
    tolvaris::tolvarisGUI gui(&window, options);
    window.show();
    return QApplication::exec();
}

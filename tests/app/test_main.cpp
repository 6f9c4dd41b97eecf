// One QApplication for every widget test, on the offscreen platform unless
// the caller chose another (xvfb-run sets DISPLAY and may pick xcb).

#include <QApplication>
#include <QByteArray>

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Qt WebEngine's own destructors free objects through a base of another size
// (~WebContentsAdapter, in code this build does not instrument); the address
// sanitizer reports that as new-delete-type-mismatch. Only this check is off,
// and only in the program that loads WebEngine.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
#endif

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no GUI; CTest lists them while building.
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tolvaris-tests"));
    return RUN_ALL_TESTS();
}

// Runs one registered Qt Test class of the program (named by the first argument) or all of them,
// on one QApplication with the view window's OpenGL format and the program's icon. Further
// arguments go to QTest (e.g. a test function name).
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <memory>

#include "COpenGLWnd.h"
#include "Resources.h"
#include "TestRegistry.h"

std::map<std::string, TestFactory>& testRegistry() {
    static std::map<std::string, TestFactory> registry;
    return registry;
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "the program's tests need an X display (DISPLAY is not set)\n");
        return 1;
    }
    // The program keeps its recent files in the user's settings: the tests keep theirs in a
    // folder of their own, never in the user's.
    QTemporaryDir settingsHome;
    qputenv("XDG_CONFIG_HOME", settingsHome.path().toLocal8Bit());
    COpenGLWnd::setDefaultSurfaceFormat();
    QApplication app(argc, argv);
    QApplication::setWindowIcon(loadIconResource(IDR_MAINFRAME));
    QStringList args = app.arguments();
    std::string only;
    if (args.size() > 1 && !args[1].startsWith(QLatin1Char('-'))) {
        only = args[1].toStdString();
        args.removeAt(1);
        if (testRegistry().find(only) == testRegistry().end()) {
            std::fprintf(stderr, "no test class %s\n", only.c_str());
            return 2;
        }
    }
    int failures = 0;
    for (const auto& [name, factory] : testRegistry()) {
        if (!only.empty() && name != only) continue;
        std::unique_ptr<QObject> test(factory());
        failures += QTest::qExec(test.get(), args);
    }
    return failures == 0 ? 0 : 1;
}

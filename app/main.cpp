// tessaron [FILE_OR_FOLDER]: the volume viewer. Without an argument it starts with no volume; with
// one it opens that file, scan or DICOM folder right after start, as the open command would.
// --help and --version answer before the window system is touched.
#include <QApplication>
#include <string>
#include <vector>

#include "COpenGLWnd.h"
#include "CViewerApp.h"
#include "CommandLine.h"
#include "QtTranslations.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const CommandLine early = parseCommandLine(arguments, true, stdout, stderr);
    if (early.exitStatus >= 0) return early.exitStatus;

    COpenGLWnd::setDefaultSurfaceFormat();
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(TESSARON_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("tessaron"));

    // Qt has taken its own options (-platform, -style, ...) out of argv by now.
    arguments.assign(argv + 1, argv + argc);
    const CommandLine commandLine = parseCommandLine(arguments, false, stdout, stderr);
    if (commandLine.exitStatus >= 0) return commandLine.exitStatus;

    installQtTranslations(application);

    CViewerApp app;
    app.InitInstance(commandLine.file);
    return 0;
}

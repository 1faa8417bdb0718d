// tessaron [FILE.dat]: the volume viewer. Without an argument it starts with no volume; with one
// it opens that file right after start, as the open command would.
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

#include "COpenGLWnd.h"
#include "CViewerApp.h"

int main(int argc, char** argv) {
    COpenGLWnd::setDefaultSurfaceFormat();
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(TESSARON_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("tessaron"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tessaron, a viewer for volume data (*.dat)."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("A volume file to open at start."),
                                 QStringLiteral("[FILE.dat]"));
    parser.process(application);
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        std::fprintf(stderr, "tessaron: only one file can be opened at start\n%s",
                     parser.helpText().toLocal8Bit().constData());
        return 2;
    }

    CViewerApp app;
    app.InitInstance(files.isEmpty() ? std::string() : files.first().toStdString());
    return 0;
}

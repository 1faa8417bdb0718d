// Start of the program: the main dialog, made the application's main window and run modally.
#include "CViewerApp.h"

#include <QApplication>
#include <QOpenGLWidget>
#include <QTimer>

#include "CMainDlg.h"
#include "Resources.h"

bool CViewerApp::InitInstance(const std::string& startFile) {
    // The common controls of the toolkit exist with QApplication; the window icon is also the
    // picture of the about box's icon control.
    QApplication::setWindowIcon(loadIconResource(IDR_MAINFRAME));
    CMainDlg dialog;
    CWnd::setMainWnd(&dialog);
    if (!startFile.empty()) openWhenReady(dialog, startFile, 500);
    dialog.doModal();
    CWnd::setMainWnd(nullptr);
    return false;
}

void CViewerApp::openWhenReady(CMainDlg& dialog, const std::string& startFile, int attemptsLeft) {
    // The view window's context comes into being when the dialog is first shown; the slice
    // texture of the opened volume needs it.
    QTimer::singleShot(attemptsLeft == 500 ? 0 : 10, qApp, [&dialog, startFile, attemptsLeft] {
        QOpenGLWidget* view = dialog.getOpenGLWnd().getGLWidget();
        const bool ready = view != nullptr && view->isValid();
        if (!ready && attemptsLeft > 0) {
            openWhenReady(dialog, startFile, attemptsLeft - 1);
            return;
        }
        dialog.openFile(startFile);
    });
}

// The application: runs the main dialog modally, and ends the program when it returns.
#pragma once

#include <string>

class CMainDlg;

class CViewerApp {
public:
    // Runs the program: one modal main dialog; when startFile is not empty it is opened right
    // after the dialog appears, as if chosen with the open command. Returns false: the program
    // ends when the dialog has ended.
    bool InitInstance(const std::string& startFile = std::string());

    // Opens startFile in the dialog once its view window has its OpenGL context (or after a
    // bounded wait when it never gets one), from inside the dialog's modal loop.
    static void openWhenReady(CMainDlg& dialog, const std::string& startFile, int attemptsLeft);
};

// The main dialog of the program on an X display, for the program's tests: made with create()
// (no modal loop of its own, so tests drive it from outside), volume files written in code, the
// real open path with the file dialog driven as a user would, the idle paint step run to its
// end, and the view's frame read back.
#pragma once

#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CMainDlg.h"

class QWidget;

// What a message box showed and which button was pressed.
struct MessageBoxSeen {
    bool shown = false;
    QString text;
    QString caption;
    QString detailedText;
    int icon = -1;  // QMessageBox::Icon
    QStringList buttons;
    // Runs while the box is up, before the button is pressed.
    std::function<void()> whileShown;
};

class MainDlgFixture {
public:
    // Creates and shows the dialog, waits until it is exposed and its view window has an
    // OpenGL context, and makes it the application's main window.
    MainDlgFixture();
    // Destroys the dialog and releases the process-wide ray caster and texture manager, so the
    // next fixture starts as a fresh program would.
    ~MainDlgFixture();
    MainDlgFixture(const MainDlgFixture&) = delete;
    MainDlgFixture& operator=(const MainDlgFixture&) = delete;

    CMainDlg& dlg() { return *dialog; }
    bool isReady() const { return ready; }
    // The dialog's frame (the top-level window) and its client area.
    QWidget* frame() const;
    QWidget* client() const;
    template <class T>
    T* item(int id) const {
        return dialog->getDlgItemAs<T>(id);
    }
    // The widget of a control.
    QWidget* widget(int id) const;

    // Volume files in the fixture's own folder (or a sub-folder given in the name).
    std::string writeVolume(const std::string& name, int dimX, int dimY, int dimZ,
                            const std::vector<int16_t>& samples);
    // The demo head phantom at that size.
    std::string writePhantom(const std::string& name, int dimX, int dimY, int dimZ);
    // A file whose header promises more samples than it holds: the load fails.
    std::string writeTruncated(const std::string& name);
    QString dirPath() const { return dir.path(); }

    // The open command as the user gives it: chooses "&Öffnen..." in the menu bar, types the path
    // into the file dialog's name field and presses its open button (or cancels when path is
    // empty). An error box after the load is answered with OK and recorded in errorBox.
    void openThroughMenu(const std::string& path, MessageBoxSeen* errorBox = nullptr);
    // The menu command of the menu bar with that text (e.g. "&Beenden..."), triggered as a click
    // on the item would.
    void triggerMenu(const QString& text);

    // Answers the next message box by clicking the button with that text ("&Ja", "&Nein", "OK")
    // and records what it showed.
    static void answerNextMessageBox(const QString& button, MessageBoxSeen* seen);

    // Runs the event loop until the view window's idle paint step has run.
    void runIdle();
    // The view's current frame (the framebuffer object the window shows).
    QImage viewFrame() const;
    // Pixels of a frame that are not black.
    static int countNonBlack(const QImage& image);

private:
    QTemporaryDir dir;
    std::unique_ptr<CMainDlg> dialog;
    bool ready = false;
};

// User input for the stress driver through Qt's window-system entry point, the way the platform
// plugin hands over what the X server reports: mouse presses, moves and releases with buttons
// and modifiers, and key presses and releases, each delivered at once to the top-level window
// that holds the target widget. From there Qt does what it does for real input: modal windows
// block it, open popups take it, the widget under the pointer receives it, application event
// filters (the dialog's key filter) see it first, and the modifier state the program queries
// follows it. Timestamps come from a counter, so runs do not depend on the clock.
#pragma once

#include <QPoint>
#include <QString>
#include <Qt>

class QWidget;

class StressInput {
public:
    // Positions are in the client coordinates of the given widget (they may lie outside it).
    void press(QWidget* widget, QPoint pos, Qt::MouseButton button,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void move(QWidget* widget, QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Nothing when the button is not held (it was let go of already).
    void release(QWidget* widget, QPoint pos, Qt::MouseButton button,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Press and release at one place, far enough in time from the last click to stay single.
    void click(QWidget* widget, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Two clicks within the double-click time.
    void doubleClick(QWidget* widget, QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // A key pressed (optionally repeated while held) and released, sent to the window of widget.
    void key(QWidget* widget, int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             int repeats = 0);

    Qt::MouseButtons buttonsDown() const { return buttons; }
    // Lets go of every button still held (at the last position), e.g. after a gesture whose
    // target window went away.
    void releaseAll(QWidget* widget);

private:
    void send(QWidget* widget, QPoint pos, Qt::MouseButton button, int type,
              Qt::KeyboardModifiers modifiers);
    static QString keyText(int qtKey, Qt::KeyboardModifiers modifiers);

    Qt::MouseButtons buttons;
    QPoint lastPos;
    int timestamp = 1000;
};

// Real input through the window-system entry point of Qt (the functions Qt Test itself uses).
#include "StressInput.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

// Exported by Qt GUI for test input; delivery is synchronous.
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button,
                                      QEvent::Type type, Qt::KeyboardModifiers mods, int timestamp);
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type t, int k,
                                    Qt::KeyboardModifiers mods, const QString& text,
                                    bool autorep, ushort count);

namespace {

// Longer than any double-click interval: clicks this far apart stay single clicks.
constexpr int kClickGapMs = 1000;
// Added to the clock for each mouse event sent, so the press and release of one click lie 16 ms
// apart.
constexpr int kMoveStepMs = 16;

}  // namespace

// All mouse input ends up here. The event carries the held buttons as its state and the changed
// button separately, so callers must update `buttons` before calling.
void StressInput::send(QWidget* widget, QPoint pos, Qt::MouseButton button, int type,
                       Qt::KeyboardModifiers modifiers) {
    if (widget == nullptr) return;
    QWidget* top = widget->window();
    QWindow* window = top->windowHandle();
    // An event for a hidden window is dropped before the clock and `lastPos` change, but the
    // caller's update of `buttons` stays.
    if (window == nullptr || !top->isVisible()) return;
    // Qt wants the position relative to the top-level window, not to the child widget that is
    // aimed at.
    const QPoint local = widget->mapTo(top, pos);
    const QPoint global = widget->mapToGlobal(pos);
    // Kept in screen coordinates so that releaseAll() can map it into whichever widget it is
    // given.
    lastPos = global;
    timestamp += kMoveStepMs;
    QPointer<QWindow> guard(window);
    qt_handleMouseEvent(guard.data(), QPointF(local), QPointF(global), buttons, button,
                        static_cast<QEvent::Type>(type), modifiers, timestamp);
}

void StressInput::press(QWidget* widget, QPoint pos, Qt::MouseButton button,
                        Qt::KeyboardModifiers modifiers) {
    // Recorded before sending because delivery is synchronous: handlers that run inside send()
    // must already see the button as held.
    buttons |= button;
    send(widget, pos, button, QEvent::MouseButtonPress, modifiers);
}

void StressInput::move(QWidget* widget, QPoint pos, Qt::KeyboardModifiers modifiers) {
    send(widget, pos, Qt::NoButton, QEvent::MouseMove, modifiers);
}

void StressInput::release(QWidget* widget, QPoint pos, Qt::MouseButton button,
                          Qt::KeyboardModifiers modifiers) {
    // Already let go of while a window opened by the press was answered.
    if ((buttons & button) == 0) return;
    // Cleared first, since the state of a release event no longer includes the button let go.
    buttons &= ~Qt::MouseButtons(button);
    send(widget, pos, button, QEvent::MouseButtonRelease, modifiers);
}

// The gap on both sides also separates the click from bare presses before or after it. Two clicks
// in a row have their presses 2032 ms apart: 16 + 1000 + 1000 + 16.
void StressInput::click(QWidget* widget, QPoint pos, Qt::MouseButton button,
                        Qt::KeyboardModifiers modifiers) {
    timestamp += kClickGapMs;
    press(widget, pos, button, modifiers);
    release(widget, pos, button, modifiers);
    timestamp += kClickGapMs;
}

// The second press follows the first by only 32 ms, so Qt can pair them, while the outer gaps keep
// neighbouring clicks out of the pair.
void StressInput::doubleClick(QWidget* widget, QPoint pos, Qt::KeyboardModifiers modifiers) {
    timestamp += kClickGapMs;
    press(widget, pos, Qt::LeftButton, modifiers);
    release(widget, pos, Qt::LeftButton, modifiers);
    press(widget, pos, Qt::LeftButton, modifiers);
    release(widget, pos, Qt::LeftButton, modifiers);
    timestamp += kClickGapMs;
}

// Lets go of held buttons one at a time at the last mouse position, so buttons still waiting their
// turn remain in the event state. With a null widget they are only forgotten and no event is sent.
void StressInput::releaseAll(QWidget* widget) {
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        if ((buttons & b) != 0) {
            buttons &= ~Qt::MouseButtons(b);
            if (widget != nullptr) {
                send(widget, widget->mapFromGlobal(lastPos), b, QEvent::MouseButtonRelease,
                     Qt::NoModifier);
            }
        }
    }
}

QString StressInput::keyText(int qtKey, Qt::KeyboardModifiers modifiers) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        // Qt's letter key codes equal the uppercase characters, so Key_A gives "A" with Shift and
        // "a" without.
        const QChar c(static_cast<char16_t>(qtKey));
        return (modifiers & Qt::ShiftModifier) != 0 ? QString(c) : QString(c.toLower());
    }
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return QString(QChar(static_cast<char16_t>(qtKey)));
    if (qtKey == Qt::Key_Space) return QStringLiteral(" ");
    if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter) return QStringLiteral("\r");
    if (qtKey == Qt::Key_Escape) return QString(QChar(0x1B));
    if (qtKey == Qt::Key_Tab) return QStringLiteral("\t");
    return QString();
}

void StressInput::key(QWidget* widget, int qtKey, Qt::KeyboardModifiers modifiers, int repeats) {
    if (widget == nullptr) return;
    QWidget* top = widget->window();
    if (top->windowHandle() == nullptr || !top->isVisible()) return;
    // With Ctrl or Alt held, the key carries no text, so it acts as a shortcut rather than typed
    // input.
    const QString text = (modifiers & (Qt::ControlModifier | Qt::AltModifier)) != 0
                             ? QString()
                             : keyText(qtKey, modifiers);
    // Runs once more than `repeats`: a value of 2 sends one real press and two auto-repeats,
    // followed by a single release.
    for (int i = 0; i <= repeats; ++i) {
        QPointer<QWindow> window(top->windowHandle());
        if (window.isNull()) return;
        timestamp += 30;
        qt_handleKeyEvent(window.data(), QEvent::KeyPress, qtKey, modifiers, text, i > 0, 1);
    }
    QPointer<QWindow> window(top->windowHandle());
    if (window.isNull()) return;
    timestamp += 30;
    qt_handleKeyEvent(window.data(), QEvent::KeyRelease, qtKey, modifiers, text, false, 1);
}

// The window adapter: one object per window, attached to a Qt widget, offering the window
// operations the dialog code relies on: enable with an enable notification only on a real
// change, show and hide, window text, parent and child order, control id and style, window and
// client rectangles with screen/client conversion, text extent with the window's font, an
// immediate redraw, and the notifications a control sends to its owner (commands, scrolls).
#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <string>
#include <vector>

#include "WinPoint.h"
#include "WinRect.h"

class CWnd : public QObject {
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The widget this object stands for; null before create/attach and after the widget died.
    QWidget* getSafeHwnd() const { return hwnd.data(); }
    // The object attached to a widget, if any (the permanent map of windows to objects).
    static CWnd* fromHandlePermanent(const QWidget* widget);
    // Binds this object to an existing widget so that its events reach onEvent first.
    void attach(QWidget* widget);
    // Unbinds without destroying the widget; returns it.
    QWidget* detach();
    // Destroys the widget when this object owns it (made by create), else just detaches.
    void destroyWindow();

    // Control id and style of a widget made from a template or by create.
    static int getDlgCtrlID(const QWidget* widget);
    static void setDlgCtrlID(QWidget* widget, int id);
    static unsigned getWindowStyle(const QWidget* widget);
    static void setWindowStyle(QWidget* widget, unsigned style);
    // The child windows of a widget in child order (first child first); top-level windows that
    // happen to have the widget as parent are not its children.
    static std::vector<QWidget*> childWindows(const QWidget* parent);
    // The window rectangle of any widget in screen coordinates.
    static WinRect windowRectOf(const QWidget* widget);

    bool isWindow() const { return !hwnd.isNull(); }
    int getDlgCtrlID() const;
    unsigned getStyle() const;
    // Returns whether the window was disabled before; the enable notification (onEnable) is
    // delivered only when the state really changes.
    bool enableWindow(bool enable);
    bool isWindowEnabled() const;
    // SW_HIDE, SW_SHOW, SW_SHOWNORMAL; returns whether the window was visible before.
    bool showWindow(int command);
    bool isWindowVisible() const;
    virtual void setWindowText(const std::string& text);
    virtual std::string getWindowText() const;
    QWidget* getParent() const;
    void setFocus();
    void setFont(const QFont& font);
    QFont getFont() const;

    // Geometry: the window rectangle in screen coordinates, the client rectangle (0, 0, width,
    // height), and conversions between screen and this window's client coordinates.
    virtual WinRect getWindowRect() const;
    virtual WinRect getClientRect() const;
    virtual WinPoint screenToClient(WinPoint p) const;
    virtual WinPoint clientToScreen(WinPoint p) const;
    WinRect screenToClient(const WinRect& r) const;
    WinRect clientToScreen(const WinRect& r) const;
    // Moves and sizes the window, given in its parent's client coordinates.
    void moveWindow(const WinRect& r);
    // Width and height of a text in this window's font.
    QSize getTextExtent(const std::string& text) const;
    // Invalidates, erases and repaints the whole window before returning; an OpenGL context
    // current before the call is current after it.
    void redrawWindow();

    // The owner side of notifications. A control calls notifyParent; the object attached to its
    // parent receives the command or scroll. Handlers return true when they dealt with it.
    virtual bool OnCommand(int id, int notifyCode, QWidget* control);
    virtual void OnHScroll(int scrollCode, int position, CWnd* scrollBar);
    virtual void OnSysCommand(int id, long param);
    static bool sendCommand(QWidget* target, int id, int notifyCode, QWidget* control);

    // The application's main window: standard dialogs opened without a parent belong to it.
    static void setMainWnd(CWnd* wnd);
    static CWnd* getMainWnd();

protected:
    // Events of the attached widget, before the widget's own handling; true stops them there.
    virtual bool onEvent(QEvent* event);
    // Marks the widget as owned: destroyWindow and the destructor delete it.
    void setOwnsWindow(bool owns) { ownsWindow = owns; }
    // Takes a freshly made control widget as this object's own window, with the id, style,
    // rectangle, visibility (WS_VISIBLE) and enabled state (WS_DISABLED) it was created with.
    void attachNewControl(QWidget* widget, unsigned style, const WinRect& rect, int id);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> hwnd;
    // The attached widget as a plain object: events may arrive while it is being destroyed,
    // when it is no longer a QWidget.
    const QObject* hwndObject = nullptr;
    bool ownsWindow = false;
};

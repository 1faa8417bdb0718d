// A dialog built from a template: a top-level frame with an optional menu bar above the client
// area, the controls of the template placed in dialog units, each reachable by id through its
// window object, a modal loop, and the dialog's own handlers: commands, trackbar scrolls, mouse
// input over the client area (and over controls that let it through), the context menu, size
// changes, the close box, system-menu commands and a key filter that sees each key press of the
// dialog and its children first.
#pragma once

#include <QDialog>
#include <QMenuBar>
#include <QPointer>
#include <map>
#include <memory>
#include <vector>

#include "CWnd.h"
#include "DialogTemplate.h"
#include "DialogUnits.h"
#include "MenuItem.h"
#include "WinMsg.h"

class CMenu;
class QMouseEvent;

class CDialog : public CWnd {
public:
    explicit CDialog(DialogTemplate dialogTemplate, QWidget* parentWindow = nullptr);
    ~CDialog() override;

    // Builds the frame and the controls, runs OnInitDialog and shows the dialog without a modal
    // loop (tests and modeless use). Returns false when it already exists.
    bool create();
    // Builds the dialog, runs OnInitDialog and the modal loop until endDialog; the result.
    int doModal();
    // Ends the modal loop with a result (also before the loop started: doModal then returns it).
    void endDialog(int result);
    bool isEnded() const { return ended; }
    int getResult() const { return result; }

    // The window object of a control (the one bound by ddxControl, else the layer's own).
    CWnd* getDlgItem(int id) const;
    template <class T>
    T* getDlgItemAs(int id) const {
        return dynamic_cast<T*>(getDlgItem(id));
    }
    // BM_SETCHECK / BM_GETCHECK sent to a control: group boxes bound to their own class answer
    // for themselves.
    void checkDlgButton(int id, int state);
    int isDlgButtonChecked(int id) const;
    // Binds a control of the template to an object of the caller (data exchange).
    void ddxControl(int id, CWnd& control);
    // Binds a control of the template to a widget of the caller (an owner-drawn control such as
    // the transfer-function editor): the widget takes the control's place (adoptControl).
    void ddxControl(int id, QWidget& widget) { adoptControl(id, &widget); }
    // Puts a widget of the caller in place of the control with that id: same rectangle, place
    // in the child order, visibility, enabled state, id and style; the old widget goes. The
    // widget is not owned; it gets a CStatic object unless the caller attaches its own.
    void adoptControl(int id, QWidget* widget);

    // The stand-in for the system menu: items appended to it appear at the end of the menu bar
    // and report to OnSysCommand. Null when the dialog has no menu bar.
    CMenu* getSystemMenu();
    void setWindowText(const std::string& text) override;
    std::string getWindowText() const override;
    WinRect getWindowRect() const override;
    QDialog* getFrame() const { return frame.data(); }
    QMenuBar* getMenuBar() const { return menuBar.data(); }
    const DialogUnits& getDialogUnits() const { return units; }
    const DialogTemplate& getTemplate() const { return dialogTemplate; }

    // Handlers; the defaults do what the toolkit does.
    virtual bool OnInitDialog();
    virtual void DoDataExchange();
    virtual bool PreTranslateMessage(const WinMsg& message);
    bool OnCommand(int id, int notifyCode, QWidget* control) override;
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnClose();
    virtual void OnSize(int type, int width, int height);
    virtual void OnMouseMove(unsigned flags, WinPoint point);
    virtual void OnLButtonDown(unsigned flags, WinPoint point);
    virtual void OnLButtonUp(unsigned flags, WinPoint point);
    virtual void OnContextMenu(CWnd* window, WinPoint screenPoint);

    // Mouse key-state flags (MK_...) of a mouse event.
    static unsigned mouseFlags(const QMouseEvent* event);
    // The virtual-key code of a Qt key (letters and digits are their character codes).
    static unsigned virtualKey(int qtKey);

protected:
    bool onEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The frame changed between normal, maximised and minimised.
    virtual void onFrameStateChanged() {}
    // The frame and the controls exist; OnInitDialog follows.
    virtual void onControlsBuilt() {}

private:
    void buildControls();
    QWidget* createItemWidget(const DialogItem& item, QWidget* client);
    bool routeMouse(QEvent* event, QPoint clientPos);
    bool filterKey(QObject* receiver, QEvent* event);

    DialogTemplate dialogTemplate;
    QPointer<QWidget> parentWindow;
    QPointer<QDialog> frame;
    // The frame as a plain object for comparisons while it is being destroyed.
    const QObject* frameObject = nullptr;
    QPointer<QMenuBar> menuBar;
    DialogUnits units;
    std::vector<std::unique_ptr<CWnd>> ownControls;
    std::map<int, CWnd*> controls;
    std::unique_ptr<CMenu> systemMenu;
    std::unique_ptr<QObject> keyFilter;
    bool ended = false;
    int result = 0;
    // The last key press seen, so that its propagation to parent widgets is not filtered again.
    const QEvent* lastKeyEvent = nullptr;
    QPointer<QObject> lastKeyReceiver;
};

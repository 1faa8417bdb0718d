// Dialogs from templates: frame, menu bar, client area and controls; modal loop; routing of
// mouse, size, close and key events to the dialog's handlers.
#include "CDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRadioButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <cassert>
#include <exception>
#include <functional>

#include "CButton.h"
#include "CComboBox.h"
#include "CMenu.h"
#include "CProgressCtrl.h"
#include "CSliderCtrl.h"
#include "CStatic.h"
#include "DebugLog.h"
#include "WinDefs.h"

namespace {

// Turns a dialog template into a Qt window with controls and passes Qt events to Win32-style
// handlers. Both create and doModal run buildControls and then OnInitDialog; endDialog records the
// result and closes the window. The window attached to this object is the client area, while frame
// is the top-level QDialog around it, so handler sizes and mouse positions are those of the client
// area. Keys arrive through an application-wide filter, other input through eventFilter and
// onEvent. The controls map finds objects by id, and ownControls holds the ones this dialog owns.
const char* const kGroupBoxMouseProperty = "tessaronGroupBoxMouse";

// An application-wide event filter calling a function: kept apart from the dialog's own filter
// of its widgets, so that no event of those widgets is handled twice.
class FunctionEventFilter : public QObject {
public:
    explicit FunctionEventFilter(std::function<bool(QObject*, QEvent*)> filter)
        : filter(std::move(filter)) {}
    bool eventFilter(QObject* watched, QEvent* event) override { return filter(watched, event); }

private:
    std::function<bool(QObject*, QEvent*)> filter;
};

// Runs a handler so that no exception escapes into Qt's event dispatch.
template <class F>
void guarded(const char* where, F&& handler) {
    // A handler hands its result back through a captured variable. When it throws, that variable
    // keeps its starting value, so callers set it to the answer wanted on failure, such as false
    // for a key that was not consumed.
    try {
        handler();
    } catch (const std::exception& e) {
        debugLog(std::string("[Tessaron|CDialog|") + where +
                 "|Exception aufgetreten]: " + e.what());
    } catch (...) {
        debugLog(std::string("[Tessaron|CDialog|") + where + "|Exception aufgetreten]: unknown");
    }
}

}  // namespace

// Only stores the template and the parent. No widget exists before create or doModal, so
// getDlgItem returns null until then, and OnInitDialog runs on a fully constructed derived object.
CDialog::CDialog(DialogTemplate dialogTemplate, QWidget* parentWindow)
    : dialogTemplate(std::move(dialogTemplate)), parentWindow(parentWindow) {}

CDialog::~CDialog() {
    // The filter is installed on the application and its function captures this dialog, so it has
    // to go before any member it reads is torn down.
    if (qApp != nullptr && keyFilter) qApp->removeEventFilter(keyFilter.get());
    keyFilter.reset();
    QDialog* ownFrame = frame.data();
    // The system menu was made over the menu bar, a child of the frame, so it is released while
    // the frame still exists.
    systemMenu.reset();
    // The objects of the controls go before their widgets; widgets adopted from the caller are
    // the caller's and leave the frame instead of dying with it.
    for (auto& control : ownControls) control->detach();
    ownControls.clear();
    // Detaching separates this object from the client widget, which stays a child of the frame and
    // is deleted with it further down.
    QWidget* client = detach();
    if (client != nullptr) {
        for (QWidget* child : childWindows(client)) {
            if (child->property("tessaronAdopted").toBool()) {
                child->hide();
                child->setParent(nullptr);
            }
        }
    }
    delete ownFrame;
}

bool CDialog::create() {
    // A dialog that already has its frame is not built a second time.
    if (!frame.isNull()) return false;
    buildControls();
    bool initResult = false;
    guarded("OnInitDialog", [&] { initResult = OnInitDialog(); });
    (void)initResult;
    // OnInitDialog may already have called endDialog; the window is then never shown. Its return
    // value has no influence on this.
    if (!ended) frame->show();
    return true;
}

int CDialog::doModal() {
    // A frame already built by create is reused, and OnInitDialog does not run again.
    if (frame.isNull()) {
        buildControls();
        guarded("OnInitDialog", [&] { OnInitDialog(); });
    }
    // If endDialog was called before this point, for example from OnInitDialog, no modal loop
    // starts and the stored result is returned at once.
    if (!ended) frame->exec();
    return result;
}

void CDialog::endDialog(int dialogResult) {
    // The flag is set as well as calling done, because done cannot stop an exec that has not
    // started yet; create and doModal test the flag for that case.
    ended = true;
    result = dialogResult;
    if (!frame.isNull()) frame->done(dialogResult);
}

void CDialog::buildControls() {
    frame = new QDialog(parentWindow.data());
    // A plain copy of the frame's address, set before the event filter is installed. eventFilter
    // compares against it and can still recognise the frame when the guarded pointer has already
    // been cleared during destruction.
    frameObject = frame.data();
    frame->setWindowTitle(QString::fromStdString(dialogTemplate.caption));
    Qt::WindowFlags flags =
        Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (dialogTemplate.resizable) flags |= Qt::WindowMinMaxButtonsHint;
    frame->setWindowFlags(flags);
    frame->installEventFilter(this);
    // The key filter sees key presses of this dialog and its children before they are
    // dispatched, as the modal loop's pre-translation does.
    keyFilter = std::make_unique<FunctionEventFilter>([this](QObject* watched, QEvent* event) {
        const QEvent::Type type = event->type();
        return (type == QEvent::KeyPress || type == QEvent::KeyRelease) &&
               filterKey(watched, event);
    });
    qApp->installEventFilter(keyFilter.get());

    auto* layout = new QVBoxLayout(frame.data());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (!dialogTemplate.menu.empty()) {
        menuBar = new QMenuBar(frame.data());
        menuBar->setNativeMenuBar(false);
        CMenu::fillMenuBar(menuBar.data(), dialogTemplate.menu, this);
        layout->setMenuBar(menuBar.data());
    }

    auto* client = new QWidget(frame.data());
    QFont font = QApplication::font();
    font.setPointSize(dialogTemplate.pointSize);
    client->setFont(font);
    client->setMouseTracking(true);
    // Dialog units depend on the font, so the template's point size is applied before any size or
    // position is converted to pixels.
    units = DialogUnits::fromFont(font);
    const WinRect size = units.toPixels(0, 0, dialogTemplate.width, dialogTemplate.height);
    // The template size is the smallest size of a resizable dialog and the only size of any other.
    if (dialogTemplate.resizable) {
        client->setMinimumSize(size.width(), size.height());
        client->resize(size.width(), size.height());
    } else {
        client->setFixedSize(size.width(), size.height());
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }
    layout->addWidget(client);
    attach(client);

    QButtonGroup* radioGroup = nullptr;
    for (const DialogItem& item : dialogTemplate.items) {
        // An item with WS_GROUP ends the current radio group, whatever its kind, and the next
        // radio button opens a new one. For radio A, radio B, a check box with WS_GROUP and radio
        // C, A and B exclude each other while C stands alone.
        if ((item.style & WS_GROUP) != 0) radioGroup = nullptr;
        QWidget* widget = createItemWidget(item, client);
        setDlgCtrlID(widget, item.id);
        setWindowStyle(widget, item.style | WS_CHILD | (item.hidden ? 0u : WS_VISIBLE));
        WinRect rect = units.toPixels(item.x, item.y, item.width, item.height);
        // A combo box's template height is that of its dropped list; the box keeps its own.
        if (item.kind == ControlKind::ComboBox)
            rect.bottom = rect.top + widget->sizeHint().height();
        widget->setGeometry(rect.left, rect.top, rect.width(), rect.height());
        // A text static with room for one line only is a single-line label: like the other
        // one-line controls it keeps its height when an anchor stretches its window.
        if (item.kind == ControlKind::Static && (item.style & 0x1Fu) == SS_LEFT &&
            item.height < 2 * kDialogUnitsPerLine) {
            QSizePolicy policy = widget->sizePolicy();
            policy.setVerticalPolicy(QSizePolicy::Fixed);
            widget->setSizePolicy(policy);
        }
        // Before the frame is shown this only records the wish: visible children appear together
        // with the frame, hidden ones stay hidden.
        widget->setVisible(!item.hidden);
        if ((item.style & WS_DISABLED) != 0) widget->setEnabled(false);
        // A group box that takes part in the tab order can receive focus itself; a checkable group
        // box attached to it passes that focus on to its title.
        if ((item.style & WS_TABSTOP) != 0 && item.kind == ControlKind::GroupBox) {
            widget->setFocusPolicy(Qt::TabFocus);
        }

        std::unique_ptr<CWnd> object;
        switch (item.kind) {
            case ControlKind::Button:
            case ControlKind::GroupBox:
                object = std::make_unique<CButton>();
                break;
            case ControlKind::Trackbar:
                object = std::make_unique<CSliderCtrl>();
                break;
            case ControlKind::ComboBox:
                object = std::make_unique<CComboBox>();
                break;
            case ControlKind::ProgressBar:
                object = std::make_unique<CProgressCtrl>();
                break;
            default:
                object = std::make_unique<CStatic>();
                break;
        }
        object->attach(widget);
        // The first item with an id wins. Later items with the same id still get an object and are
        // owned here, but getDlgItem does not find them.
        if (controls.find(item.id) == controls.end()) controls[item.id] = object.get();
        ownControls.push_back(std::move(object));

        if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
            if (radioGroup == nullptr) {
                radioGroup = new QButtonGroup(client);
                radioGroup->setExclusive(true);
            }
            radioGroup->addButton(radio);
        }
    }
    frame->adjustSize();
    // At this point every template item has its widget and object, and OnInitDialog has not run
    // yet.
    onControlsBuilt();
}

QWidget* CDialog::createItemWidget(const DialogItem& item, QWidget* client) {
    switch (item.kind) {
        case ControlKind::Button:
            return CButton::createButtonWidget(item.text, item.style, client);
        case ControlKind::GroupBox: {
            QWidget* box = CButton::createButtonWidget(item.text, BS_GROUPBOX, client);
            // A group box is transparent for the mouse: its input belongs to the dialog. Qt
            // does not pass plain moves on from a widget without tracking, so the box tracks
            // and this dialog takes its mouse events.
            box->setMouseTracking(true);
            // The property marks the boxes whose mouse events eventFilter sends to routeMouse;
            // other watched widgets take the base class path.
            box->setProperty(kGroupBoxMouseProperty, true);
            box->installEventFilter(this);
            return box;
        }
        case ControlKind::Trackbar:
            return CSliderCtrl::createSliderWidget(client);
        case ControlKind::ComboBox: {
            QComboBox* combo = CComboBox::createComboWidget(client);
            for (const std::string& text : item.items) combo->addItem(QString::fromStdString(text));
            return combo;
        }
        case ControlKind::ProgressBar:
            return CProgressCtrl::createProgressWidget(client);
        case ControlKind::Icon: {
            // The item's text is not shown; the picture is the application's window icon at 32 by
            // 32.
            QLabel* label = CStatic::createStaticWidget(std::string(), item.style, client);
            label->setPixmap(QApplication::windowIcon().pixmap(32, 32));
            return label;
        }
        default:
            return CStatic::createStaticWidget(item.text, item.style, client);
    }
}

CWnd* CDialog::getDlgItem(int id) const {
    const auto it = controls.find(id);
    return it == controls.end() ? nullptr : it->second;
}

void CDialog::checkDlgButton(int id, int state) {
    // An id without a button object is ignored here and reads as 0 in isDlgButtonChecked. The call
    // is virtual, so a checkable group box bound to the id answers for its title.
    if (auto* button = getDlgItemAs<CButton>(id)) button->setCheck(state);
}

int CDialog::isDlgButtonChecked(int id) const {
    auto* button = getDlgItemAs<CButton>(id);
    return button == nullptr ? 0 : button->getCheck();
}

void CDialog::ddxControl(int id, CWnd& control) {
    CWnd* current = getDlgItem(id);
    assert(current != nullptr && "data exchange binds a control of the template");
    // Binding the same object again changes nothing, so the data exchange may run more than once.
    if (current == nullptr || current == &control) return;
    // The widget stays and only its object changes: the old one lets go first, then is destroyed
    // if this dialog owns it, and the caller's object takes the widget over. The map keeps a plain
    // pointer, so the caller's object must live as long as it can be looked up by id.
    QWidget* widget = current->detach();
    for (auto it = ownControls.begin(); it != ownControls.end(); ++it) {
        if (it->get() == current) {
            ownControls.erase(it);
            break;
        }
    }
    control.attach(widget);
    controls[id] = &control;
}

void CDialog::adoptControl(int id, QWidget* widget) {
    CWnd* current = getDlgItem(id);
    assert(current != nullptr && widget != nullptr && "adopting replaces a template control");
    if (current == nullptr || widget == nullptr) return;
    QWidget* old = current->getSafeHwnd();
    QWidget* client = getSafeHwnd();
    // A new parent puts the widget on top of its siblings and hides it, so the stacking place and
    // the visibility are set again below.
    widget->setParent(client);
    widget->setGeometry(old->geometry());
    widget->stackUnder(old);
    setDlgCtrlID(widget, id);
    setWindowStyle(widget, getWindowStyle(old));
    widget->setFont(old->font());
    if (old->testAttribute(Qt::WA_TransparentForMouseEvents)) {
        widget->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }
    widget->setEnabled(old->isEnabled());
    // isHidden tells whether the control was hidden on purpose. isVisible would be false for every
    // control while the frame is not yet shown, and the adopted widget would then stay hidden.
    widget->setVisible(!old->isHidden());
    // The destructor looks for this mark to release the widget from the frame instead of deleting
    // it.
    widget->setProperty("tessaronAdopted", true);

    // The old object lets go of its widget before the widget is deleted, and both go only after
    // the geometry, style, font and state have been copied.
    current->detach();
    for (auto it = ownControls.begin(); it != ownControls.end(); ++it) {
        if (it->get() == current) {
            ownControls.erase(it);
            break;
        }
    }
    delete old;

    // A widget that already has an object is registered with that one, which stays its owner's.
    // Only a bare widget gets a CStatic wrapper owned by this dialog.
    CWnd* object = fromHandlePermanent(widget);
    if (object == nullptr) {
        auto wrapper = std::make_unique<CStatic>();
        wrapper->attach(widget);
        object = wrapper.get();
        ownControls.push_back(std::move(wrapper));
    }
    controls[id] = object;
}

CMenu* CDialog::getSystemMenu() {
    // Without a menu bar there is no system menu. Otherwise it is made on the first call, and
    // later calls return the same object, which the dialog keeps.
    if (menuBar.isNull()) return nullptr;
    if (!systemMenu) systemMenu = CMenu::forSystemMenu(menuBar.data(), this);
    return systemMenu.get();
}

void CDialog::setWindowText(const std::string& text) {
    if (!frame.isNull()) frame->setWindowTitle(QString::fromStdString(text));
}

std::string CDialog::getWindowText() const {
    return frame.isNull() ? std::string() : frame->windowTitle().toStdString();
}

WinRect CDialog::getWindowRect() const {
    if (frame.isNull()) return {};
    const QRect r = frame->frameGeometry();
    // Right and bottom are exclusive, while QRect::right() is the last pixel inside: left 100 and
    // width 50 give 150 here, not 149. The rectangle includes the title bar and borders.
    return WinRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

bool CDialog::OnInitDialog() {
    // The data exchange is started from here, so an override that does not call this version
    // leaves it out.
    DoDataExchange();
    return true;
}

void CDialog::DoDataExchange() {}

bool CDialog::PreTranslateMessage(const WinMsg&) {
    return false;
}

bool CDialog::OnCommand(int id, int, QWidget*) {
    // The notification code is not looked at, so any command with one of these two ids ends up in
    // OnOK or OnCancel; other ids are reported as not handled.
    if (id == IDOK) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

void CDialog::OnOK() {
    endDialog(IDOK);
}

void CDialog::OnCancel() {
    endDialog(IDCANCEL);
}

void CDialog::OnClose() {
    endDialog(IDCANCEL);
}

void CDialog::OnSize(int, int, int) {}

void CDialog::OnMouseMove(unsigned, WinPoint) {}

void CDialog::OnLButtonDown(unsigned, WinPoint) {}

void CDialog::OnLButtonUp(unsigned, WinPoint) {}

void CDialog::OnContextMenu(CWnd*, WinPoint) {}

unsigned CDialog::mouseFlags(const QMouseEvent* event) {
    unsigned flags = 0;
    // Qt reports the buttons held after the event: a left press includes MK_LBUTTON, while the
    // release of that button no longer does.
    if ((event->buttons() & Qt::LeftButton) != 0) flags |= MK_LBUTTON;
    if ((event->buttons() & Qt::RightButton) != 0) flags |= MK_RBUTTON;
    if ((event->buttons() & Qt::MiddleButton) != 0) flags |= MK_MBUTTON;
    if ((event->modifiers() & Qt::ShiftModifier) != 0) flags |= MK_SHIFT;
    if ((event->modifiers() & Qt::ControlModifier) != 0) flags |= MK_CONTROL;
    return flags;
}

unsigned CDialog::virtualKey(int qtKey) {
    // Qt's codes for letters and digits equal the Windows virtual key codes and pass unchanged; F
    // keys are shifted, so F5 becomes 0x70 + 4 = 0x74. Keys outside the table give 0.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)) {
        return static_cast<unsigned>(qtKey);
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) {
        return 0x70u + static_cast<unsigned>(qtKey - Qt::Key_F1);
    }
    switch (qtKey) {
        case Qt::Key_Backspace:
            return 0x08;
        case Qt::Key_Tab:
        // Qt reports Shift+Tab as a key of its own; here it is the same key as Tab.
        case Qt::Key_Backtab:
            return 0x09;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Shift:
            return VK_SHIFT;
        case Qt::Key_Control:
            return VK_CONTROL;
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_Space:
            return 0x20;
        case Qt::Key_PageUp:
            return 0x21;
        case Qt::Key_PageDown:
            return 0x22;
        case Qt::Key_End:
            return 0x23;
        case Qt::Key_Home:
            return 0x24;
        case Qt::Key_Left:
            return 0x25;
        case Qt::Key_Up:
            return 0x26;
        case Qt::Key_Right:
            return 0x27;
        case Qt::Key_Down:
            return 0x28;
        case Qt::Key_Insert:
            return 0x2D;
        case Qt::Key_Delete:
            return 0x2E;
        default:
            return 0;
    }
}

bool CDialog::routeMouse(QEvent* event, QPoint clientPos) {
    // Only the mouse handlers use this position; a context menu gets screen coordinates from the
    // event. The result is true once a handler was called, even if it threw, and false for presses
    // and releases of buttons other than the left.
    const WinPoint p{clientPos.x(), clientPos.y()};
    switch (event->type()) {
        case QEvent::MouseMove: {
            const unsigned flags = mouseFlags(static_cast<QMouseEvent*>(event));
            guarded("OnMouseMove", [&] { OnMouseMove(flags, p); });
            return true;
        }
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) return false;
            const unsigned flags = mouseFlags(mouse);
            guarded("OnLButtonDown", [&] { OnLButtonDown(flags, p); });
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) return false;
            const unsigned flags = mouseFlags(mouse);
            guarded("OnLButtonUp", [&] { OnLButtonUp(flags, p); });
            return true;
        }
        case QEvent::ContextMenu: {
            auto* menuEvent = static_cast<QContextMenuEvent*>(event);
            // A menu asked for by keyboard has no position.
            const WinPoint screen =
                menuEvent->reason() == QContextMenuEvent::Keyboard
                    ? WinPoint{-1, -1}
                    : WinPoint{menuEvent->globalPos().x(), menuEvent->globalPos().y()};
            guarded("OnContextMenu", [&] { OnContextMenu(this, screen); });
            return true;
        }
        default:
            return false;
    }
}

bool CDialog::onEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::Resize: {
            auto* resize = static_cast<QResizeEvent*>(event);
            int type = SIZE_RESTORED;
            if (!frame.isNull() && frame->isMaximized()) type = SIZE_MAXIMIZED;
            // Checked last, so that a window which is both minimized and maximized counts as
            // minimized.
            if (!frame.isNull() && frame->isMinimized()) type = SIZE_MINIMIZED;
            guarded("OnSize",
                    [&] { OnSize(type, resize->size().width(), resize->size().height()); });
            return false;
        }
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: {
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            // The result is dropped, so Qt still gives the event to the client widget after the
            // handler has run. A context menu event, in contrast, stops once it is handled.
            routeMouse(event, pos);
            return false;
        }
        case QEvent::ContextMenu:
            return routeMouse(event, static_cast<QContextMenuEvent*>(event)->pos());
        default:
            return false;
    }
}

bool CDialog::filterKey(QObject* receiver, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(receiver);
    // The application filter also sees keys sent to objects that are not widgets, such as the
    // QWindow behind the frame; these are skipped.
    if (widget == nullptr || frame.isNull()) return false;
    // isAncestorOf counts only widgets within the same window, so keys typed in another dialog
    // opened over this one are left alone.
    if (widget != frame.data() && !frame->isAncestorOf(widget)) return false;
    // Qt hands an unaccepted key press on to the parent widget, and the application filter sees
    // it again there; it is one queued message and is filtered once.
    auto* previous = qobject_cast<QWidget*>(lastKeyReceiver.data());
    // For a control in the client area the key is filtered at the control and skipped at the
    // client and at the frame, with the remembered receiver moving up a step each time. The
    // address alone would not do, since a later event can be created at the same address.
    if (event == lastKeyEvent && previous != nullptr && previous->parentWidget() == widget) {
        lastKeyReceiver = receiver;
        return false;
    }
    lastKeyEvent = event;
    lastKeyReceiver = receiver;
    auto* key = static_cast<QKeyEvent*>(event);
    // Keys with Alt are system keys: menu mnemonics and window commands pass untouched.
    if ((key->modifiers() & Qt::AltModifier) != 0) return false;
    WinMsg message;
    message.message = event->type() == QEvent::KeyPress ? WM_KEYDOWN : WM_KEYUP;
    message.wParam = virtualKey(key->key());
    // Bit 30 is the previous key state, set for repeats of a held key; the repeat count and scan
    // code fields stay 0.
    message.lParam = key->isAutoRepeat() ? 1L << 30 : 0L;
    bool consumed = false;
    guarded("PreTranslateMessage", [&] { consumed = PreTranslateMessage(message); });
    // True stops the key before any widget sees it. If the handler throws, the key continues on
    // its normal way.
    return consumed;
}

bool CDialog::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Frame events are dealt with here and do not reach the base class; once the guarded pointer
    // is empty they are ignored.
    if (watched == frameObject) {
        if (frame.isNull()) return false;
        if (type == QEvent::Close) {
            // The close box asks the dialog; only endDialog closes it.
            event->ignore();
            guarded("OnClose", [&] { OnClose(); });
            return true;
        }
        // QDialog would reject itself on Escape. Sending IDCANCEL instead lets the dialog's own
        // command handling decide, and PreTranslateMessage has had the key before, as application
        // filters run first.
        if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            sendCommand(getSafeHwnd(), IDCANCEL, BN_CLICKED, nullptr);
            return true;
        }
        if (type == QEvent::WindowStateChange) {
            guarded("onFrameStateChanged", [&] { onFrameStateChanged(); });
        }
        return false;
    }
    if (!watched->property(kGroupBoxMouseProperty).toBool()) {
        return CWnd::eventFilter(watched, event);
    }
    // A group box's mouse input, in the dialog's client coordinates.
    auto* box = static_cast<QWidget*>(watched);
    if (type == QEvent::MouseMove || type == QEvent::MouseButtonPress ||
        type == QEvent::MouseButtonRelease) {
        // For a box at (20, 30) in the client area, a mouse position of (5, 7) inside the box
        // becomes (25, 37).
        const QPoint pos =
            box->mapTo(getSafeHwnd(), static_cast<QMouseEvent*>(event)->position().toPoint());
        return routeMouse(event, pos);
    }
    if (type == QEvent::ContextMenu) {
        const QPoint pos = box->mapTo(getSafeHwnd(), static_cast<QContextMenuEvent*>(event)->pos());
        return routeMouse(event, pos);
    }
    return false;
}

// The window adapter over QWidget: the permanent map from widgets to objects, window
// operations and owner notifications.
#include "CWnd.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <cassert>
#include <exception>
#include <unordered_map>

#include "DebugLog.h"
#include "GLContextKeeper.h"
#include "WinDefs.h"

namespace {

// Widgets and the objects attached to them; all on the user-interface thread.
std::unordered_map<const QWidget*, CWnd*>& permanentMap() {
    // Built at the first call, so an object attached during the static initialisation of another
    // source file still finds a ready map.
    static std::unordered_map<const QWidget*, CWnd*> map;
    return map;
}

// Not owned; the destructor of the registered object resets it.
CWnd* mainWnd = nullptr;

// Id and style are dynamic properties of the widget itself, so they can be read with no object
// attached and survive detach.
const char* const kCtrlIdProperty = "tessaronCtrlId";
const char* const kStyleProperty = "tessaronStyle";

}  // namespace

CWnd::CWnd() = default;

CWnd::~CWnd() {
    if (mainWnd == this) mainWnd = nullptr;
    // Detaching comes before the delete, so the dying widget's events no longer reach this
    // half-destroyed object.
    destroyWindow();
}

CWnd* CWnd::fromHandlePermanent(const QWidget* widget) {
    if (widget == nullptr) return nullptr;
    // find rather than operator[], which would add a null entry for each unknown widget asked
    // about.
    const auto it = permanentMap().find(widget);
    return it == permanentMap().end() ? nullptr : it->second;
}

void CWnd::attachNewControl(QWidget* widget, unsigned style, const WinRect& rect, int id) {
    // Id, style and geometry are in place before the widget becomes visible, and visibility
    // follows attach so that show events already pass through onEvent.
    setDlgCtrlID(widget, id);
    setWindowStyle(widget, style);
    widget->setGeometry(rect.left, rect.top, rect.width(), rect.height());
    attach(widget);
    setOwnsWindow(true);
    widget->setVisible((style & WS_VISIBLE) != 0);
    if ((style & WS_DISABLED) != 0) widget->setEnabled(false);
}

void CWnd::attach(QWidget* widget) {
    assert(widget != nullptr && "attach needs a widget");
    assert(hwnd.isNull() && "an object stands for one window at a time");
    assert(fromHandlePermanent(widget) == nullptr && "a widget has one attached object");
    // Both members refer to the same widget: hwnd turns null by itself when the widget dies, while
    // hwndObject keeps the bare address for comparison in eventFilter.
    hwnd = widget;
    hwndObject = widget;
    permanentMap()[widget] = this;
    widget->installEventFilter(this);
    // The map entry must not outlive the widget, whoever deletes it.
    connect(widget, &QObject::destroyed, this, [this, widget] {
        // The widget's address serves only as a key here; when destroyed is emitted, its QWidget
        // part is already gone.
        const auto it = permanentMap().find(widget);
        if (it != permanentMap().end() && it->second == this) permanentMap().erase(it);
    });
}

QWidget* CWnd::detach() {
    QWidget* widget = hwnd.data();
    if (widget != nullptr) {
        // Undoes each step of attach, so the object can be attached again. With nothing attached,
        // or after the widget died, this part is skipped and null is returned.
        widget->removeEventFilter(this);
        disconnect(widget, &QObject::destroyed, this, nullptr);
        permanentMap().erase(widget);
    }
    hwnd = nullptr;
    hwndObject = nullptr;
    // Ownership ends here too: whoever calls detach directly must see to the deletion of the
    // widget.
    ownsWindow = false;
    return widget;
}

void CWnd::destroyWindow() {
    // Read before detach, which clears the flag.
    const bool owns = ownsWindow;
    QWidget* widget = detach();
    // If the widget died earlier, for example with its parent, detach returned null and the delete
    // does nothing.
    if (owns) delete widget;
}

int CWnd::getDlgCtrlID(const QWidget* widget) {
    if (widget == nullptr) return 0;
    // A widget that was never given an id yields an invalid QVariant, which toInt turns into 0,
    // the same result as for a null widget.
    return widget->property(kCtrlIdProperty).toInt();
}

void CWnd::setDlgCtrlID(QWidget* widget, int id) {
    widget->setProperty(kCtrlIdProperty, id);
}

unsigned CWnd::getWindowStyle(const QWidget* widget) {
    if (widget == nullptr) return 0;
    return widget->property(kStyleProperty).toUInt();
}

void CWnd::setWindowStyle(QWidget* widget, unsigned style) {
    widget->setProperty(kStyleProperty, style);
}

std::vector<QWidget*> CWnd::childWindows(const QWidget* parent) {
    std::vector<QWidget*> result;
    if (parent == nullptr) return result;
    // Qt lists children of every kind, such as layouts and other plain objects; the cast drops
    // those that are not widgets.
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && !widget->isWindow()) result.push_back(widget);
    }
    return result;
}

int CWnd::getDlgCtrlID() const {
    return getDlgCtrlID(hwnd.data());
}

unsigned CWnd::getStyle() const {
    unsigned style = getWindowStyle(hwnd.data());
    if (hwnd.isNull()) return style;
    // The stored style is only a record from creation, so these two bits are taken from the live
    // widget instead: a control created with WS_VISIBLE and then hidden with SW_HIDE reports the
    // bit as clear.
    style &= ~(WS_VISIBLE | WS_DISABLED);
    // isHidden looks at the widget's own state, so a shown control inside a dialog not yet on
    // screen still counts as visible. isEnabled, in contrast, is also false while a parent is
    // disabled.
    if (!hwnd->isHidden()) style |= WS_VISIBLE;
    if (!hwnd->isEnabled()) style |= WS_DISABLED;
    return style;
}

bool CWnd::enableWindow(bool enable) {
    if (hwnd.isNull()) return false;
    const bool wasDisabled = !hwnd->isEnabled();
    // Qt sends QEvent::EnabledChange only when the state really changes.
    hwnd->setEnabled(enable);
    return wasDisabled;
}

bool CWnd::isWindowEnabled() const {
    return !hwnd.isNull() && hwnd->isEnabled();
}

bool CWnd::showWindow(int command) {
    if (hwnd.isNull()) return false;
    // The control's own flag, as in getStyle; isWindowVisible asks isVisible instead, which also
    // needs the ancestors to be shown.
    const bool wasVisible = !hwnd->isHidden();
    hwnd->setVisible(command != SW_HIDE);
    return wasVisible;
}

bool CWnd::isWindowVisible() const {
    return !hwnd.isNull() && hwnd->isVisible();
}

void CWnd::setWindowText(const std::string& text) {
    if (hwnd.isNull()) return;
    const QString qtext = QString::fromStdString(text);
    // Each widget class keeps its text in a different property, so the class decides which is set.
    // getWindowText tests the same classes and must be kept in step, or a text set here could not
    // be read back.
    if (auto* button = qobject_cast<QAbstractButton*>(hwnd.data())) {
        button->setText(qtext);
    } else if (auto* label = qobject_cast<QLabel*>(hwnd.data())) {
        label->setText(qtext);
    } else if (auto* box = qobject_cast<QGroupBox*>(hwnd.data())) {
        box->setTitle(qtext);
    } else {
        hwnd->setWindowTitle(qtext);
    }
}

std::string CWnd::getWindowText() const {
    if (hwnd.isNull()) return {};
    if (auto* button = qobject_cast<QAbstractButton*>(hwnd.data())) {
        return button->text().toStdString();
    }
    if (auto* label = qobject_cast<QLabel*>(hwnd.data())) return label->text().toStdString();
    if (auto* box = qobject_cast<QGroupBox*>(hwnd.data())) return box->title().toStdString();
    return hwnd->windowTitle().toStdString();
}

QWidget* CWnd::getParent() const {
    return hwnd.isNull() ? nullptr : hwnd->parentWidget();
}

void CWnd::setFocus() {
    if (!hwnd.isNull()) hwnd->setFocus(Qt::OtherFocusReason);
}

void CWnd::setFont(const QFont& font) {
    if (!hwnd.isNull()) hwnd->setFont(font);
}

QFont CWnd::getFont() const {
    return hwnd.isNull() ? QFont() : hwnd->font();
}

WinRect CWnd::windowRectOf(const QWidget* widget) {
    if (widget == nullptr) return {};
    if (widget->isWindow()) {
        const QRect frame = widget->frameGeometry();
        // Right and bottom are exclusive, so they are computed from the size: QRect::right() would
        // give left + width - 1. A frame at 100 with width 50 ends at 150, not 149.
        return WinRect{frame.left(), frame.top(), frame.left() + frame.width(),
                       frame.top() + frame.height()};
    }
    // A child's own geometry is relative to its parent, so its origin is mapped to the screen
    // first.
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return WinRect{origin.x(), origin.y(), origin.x() + widget->width(),
                   origin.y() + widget->height()};
}

WinRect CWnd::getWindowRect() const {
    return windowRectOf(hwnd.data());
}

WinRect CWnd::getClientRect() const {
    if (hwnd.isNull()) return {};
    return WinRect{0, 0, hwnd->width(), hwnd->height()};
}

WinPoint CWnd::screenToClient(WinPoint p) const {
    // With no widget there is no origin to subtract, so the point comes back unchanged.
    if (hwnd.isNull()) return p;
    const QPoint q = hwnd->mapFromGlobal(QPoint(p.x, p.y));
    return WinPoint{q.x(), q.y()};
}

WinPoint CWnd::clientToScreen(WinPoint p) const {
    if (hwnd.isNull()) return p;
    const QPoint q = hwnd->mapToGlobal(QPoint(p.x, p.y));
    return WinPoint{q.x(), q.y()};
}

WinRect CWnd::screenToClient(const WinRect& r) const {
    // Both corners go through the virtual point conversion, so a class that overrides it changes
    // the rectangle conversion as well.
    const WinPoint topLeft = screenToClient(WinPoint{r.left, r.top});
    const WinPoint bottomRight = screenToClient(WinPoint{r.right, r.bottom});
    return WinRect{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

WinRect CWnd::clientToScreen(const WinRect& r) const {
    const WinPoint topLeft = clientToScreen(WinPoint{r.left, r.top});
    const WinPoint bottomRight = clientToScreen(WinPoint{r.right, r.bottom});
    return WinRect{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void CWnd::moveWindow(const WinRect& r) {
    if (!hwnd.isNull()) hwnd->setGeometry(r.left, r.top, r.width(), r.height());
}

QSize CWnd::getTextExtent(const std::string& text) const {
    const QFontMetrics metrics(getFont());
    // The height is that of a line in the font, whatever the text: an empty string gives width 0
    // but still the full height.
    return QSize(metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height());
}

void CWnd::redrawWindow() {
    if (hwnd.isNull()) return;
    // Lives until the function returns and so spans the whole synchronous repaint, during which
    // painting may make another OpenGL context current.
    const GLContextKeeper keeper;
    hwnd->repaint();
}

bool CWnd::OnCommand(int, int, QWidget*) {
    return false;
}

void CWnd::OnHScroll(int, int, CWnd*) {}

void CWnd::OnSysCommand(int, long) {}

bool CWnd::sendCommand(QWidget* target, int id, int notifyCode, QWidget* control) {
    CWnd* owner = fromHandlePermanent(target);
    // False has three causes the caller cannot tell apart: no object attached to the target, a
    // command its handler did not deal with, or an exception, which is logged below.
    if (owner == nullptr) return false;
    try {
        return owner->OnCommand(id, notifyCode, control);
    } catch (const std::exception& e) {
        debugLog(std::string("[Tessaron|CWnd|sendCommand|Exception aufgetreten]: ") + e.what());
    } catch (...) {
        debugLog("[Tessaron|CWnd|sendCommand|Exception aufgetreten]: unknown");
    }
    return false;
}

void CWnd::setMainWnd(CWnd* wnd) {
    mainWnd = wnd;
}

CWnd* CWnd::getMainWnd() {
    return mainWnd;
}

bool CWnd::onEvent(QEvent*) {
    return false;
}

bool CWnd::eventFilter(QObject* watched, QEvent* event) {
    // Compares addresses only, as the sender may be partly destroyed; once hwnd is null, late
    // events are left to Qt without calling onEvent.
    if (watched != hwndObject || hwnd.isNull()) return false;
    // No exception may leave an event handler: Qt cannot unwind through its dispatch.
    try {
        return onEvent(event);
    } catch (const std::exception& e) {
        debugLog(std::string("[Tessaron|CWnd|eventFilter|Exception aufgetreten]: ") + e.what());
    } catch (...) {
        debugLog("[Tessaron|CWnd|eventFilter|Exception aufgetreten]: unknown");
    }
    // After an exception the event counts as not handled, so the widget still processes it.
    return false;
}

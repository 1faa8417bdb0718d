// Title box creation, enabling of the overlapping controls by geometry, radio groups across
// boxes, and the click, enable and focus handling of the checkable group box.
#include "CCheckableGroupBox.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPalette>
#include <cassert>
#include <vector>

#include "WinDefs.h"

CCheckableGroupBox::CCheckableGroupBox() = default;

CCheckableGroupBox::~CCheckableGroupBox() {
    titleBox.destroyWindow();
}

CCheckableGroupBox* CCheckableGroupBox::fromWindow(const QWidget* widget) {
    return dynamic_cast<CCheckableGroupBox*>(fromHandlePermanent(widget));
}

void CCheckableGroupBox::createTitleBox(unsigned style) {
    QWidget* box = getSafeHwnd();
    assert(box != nullptr && "the title box is made over an existing group box");
    if (box == nullptr) return;
    const std::string text = getWindowText();
    const QSize extent = getTextExtent(text);
    const WinRect window = screenToClient(getWindowRect());
    const WinRect rect{window.left + 5, window.top, window.left + 5 + extent.width() + 25,
                       window.top + extent.height()};
    if (style != BS_DEFPUSHBUTTON && style != BS_AUTOCHECKBOX && style != BS_AUTORADIOBUTTON) {
        return;
    }
    const QPalette boxPalette = box->palette();
    titleBox.create(text, style | WS_CHILD, rect, box, kTitleBoxId);
    QWidget* title = titleBox.getSafeHwnd();
    titleBox.setFont(getFont());
    // The title covers the frame's own caption, as the native title box is opaque.
    title->setAutoFillBackground(true);
    titleBox.showWindow(SW_SHOW);
    if (style == BS_DEFPUSHBUTTON) {
        titleBox.showWindow(SW_HIDE);
        return;
    }
    // Qt styles draw the caption from the frame's left edge, where the title box (5 pixels in)
    // would leave part of it showing: the frame's caption is drawn invisibly, the title box
    // keeps the visible colours.
    QPalette hidden = boxPalette;
    QPalette visible = boxPalette;
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            hidden.setColor(group, role, Qt::transparent);
            // Set explicitly, so the title does not inherit the box's invisible text colour.
            visible.setColor(group, role, boxPalette.color(group, role));
        }
    }
    box->setPalette(hidden);
    title->setPalette(visible);
}

int CCheckableGroupBox::getTitleCheck() const {
    if (!titleBox.isWindow()) return -1;
    return titleBox.getCheck();
}

void CCheckableGroupBox::setTitleCheck(int state) {
    if (!titleBox.isWindow()) return;
    titleBox.setCheck(state);
    updateChildren();
}

void CCheckableGroupBox::updateChildren() {
    QWidget* self = getSafeHwnd();
    if (self == nullptr) return;
    const int state = titleBox.isWindow() ? titleBox.getCheck() : BST_UNCHECKED;
    const bool enable = state == BST_CHECKED && titleBox.isWindowEnabled();
    const WinRect box = getWindowRect();
    std::vector<CCheckableGroupBox*> nested;
    for (QWidget* w : childWindows(self->parentWidget())) {
        const WinRect common = WinRect::intersectRect(windowRectOf(w), box);
        // Not overlapping, covering the whole box (an enclosing group box), the box itself or
        // its title: left alone.
        if (common.isEmpty() || common == box || w == self || w == titleBox.getSafeHwnd()) {
            continue;
        }
        if (CCheckableGroupBox* inner = fromWindow(w)) nested.push_back(inner);
        w->setEnabled(enable);
    }
    for (CCheckableGroupBox* inner : nested) {
        if (!inner->titleBox.isWindow()) continue;
        inner->titleBox.setCheck(inner->getTitleCheck());
        inner->updateChildren();
    }
}

bool CCheckableGroupBox::OnCommand(int id, int notifyCode, QWidget*) {
    if (id == kTitleBoxId && notifyCode == BN_CLICKED) {
        OnTitleClicked();
        return true;
    }
    return false;
}

bool CCheckableGroupBox::onEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::EnabledChange:
            // Qt has already applied the change to the box (and to its title, a child).
            OnEnable(getSafeHwnd()->isEnabled());
            return false;
        case QEvent::FocusIn:
            OnSetFocus();
            return true;
        default:
            return false;
    }
}

void CCheckableGroupBox::OnEnable(bool enable) {
    titleBox.enableWindow(enable);
    updateChildren();
}

void CCheckableGroupBox::OnSetFocus() {
    if (titleBox.isWindow()) titleBox.setFocus();
}

void CCheckableGroupBox::OnTitleClicked() {
    updateChildren();
    if ((titleBox.getStyle() & 0xFFu) == BS_AUTORADIOBUTTON && groupNumber.has_value()) {
        for (QWidget* w : childWindows(getSafeHwnd()->parentWidget())) {
            CCheckableGroupBox* other = fromWindow(w);
            if (other == nullptr || other == this || other->groupNumber != groupNumber ||
                !other->titleBox.isWindow()) {
                continue;
            }
            other->titleBox.setCheck(BST_UNCHECKED);
            other->updateChildren();
        }
    }
    sendCommand(getParent(), getDlgCtrlID(), BN_CLICKED, getSafeHwnd());
}

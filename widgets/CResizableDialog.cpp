// Resizable dialog: minimum size, size grip and anchored placement on every size change.
#include "CResizableDialog.h"

#include <QDialog>
#include <QSizeGrip>
#include <cassert>

#include "WinDefs.h"

namespace {

// Marks the template resizable before the base class receives it, then keeps anchored controls and
// a size grip in place as the client area changes. onControlsBuilt creates the grip, addAnchor
// registers controls with layout, and OnSize passes each new size to layout before moving the
// grip.
DialogTemplate resizableTemplate(DialogTemplate t) {
    t.resizable = true;
    return t;
}

}  // namespace

CResizableDialog::CResizableDialog(DialogTemplate dialogTemplate, QWidget* parentWindow)
    : CDialog(resizableTemplate(std::move(dialogTemplate)), parentWindow) {}

CResizableDialog::~CResizableDialog() = default;

void CResizableDialog::addAnchor(int id, AnchorPoint topLeft, AnchorPoint bottomRight) {
    CWnd* control = getDlgItem(id);
    assert(control != nullptr && control->getSafeHwnd() != nullptr &&
           "anchors are given to controls of the template");
    // With NDEBUG defined the assert is gone, and an unknown id is ignored here.
    if (control == nullptr || control->getSafeHwnd() == nullptr) return;
    const WinRect client = getClientRect();
    layout.addAnchor(control->getSafeHwnd(), topLeft, bottomRight, client.width(), client.height());
}

void CResizableDialog::arrangeLayout() {
    const WinRect client = getClientRect();
    layout.arrangeLayout(client.width(), client.height());
}

void CResizableDialog::onControlsBuilt() {
    QWidget* client = getSafeHwnd();
    sizeGrip = new QSizeGrip(client);
    sizeGrip->resize(sizeGrip->sizeHint());
    placeSizeGrip();
    sizeGrip->show();
}

void CResizableDialog::OnSize(int type, int width, int height) {
    // Controls keep their last arrangement while the dialog is minimised.
    if (type == SIZE_MINIMIZED) return;
    layout.arrangeLayout(width, height);
    placeSizeGrip();
}

// Maximising or restoring changes whether the grip is shown, not just where it stands.
void CResizableDialog::onFrameStateChanged() {
    placeSizeGrip();
}

void CResizableDialog::placeSizeGrip() {
    // No grip exists until onControlsBuilt has run, so an earlier size change ends here.
    if (sizeGrip.isNull()) return;
    QWidget* client = getSafeHwnd();
    // In a 400 by 300 client area, a 16 by 16 grip goes to (384, 284).
    sizeGrip->move(client->width() - sizeGrip->width(), client->height() - sizeGrip->height());
    sizeGrip->raise();
    const bool maximised = getFrame() != nullptr && getFrame()->isMaximized();
    sizeGrip->setVisible(!maximised);
}

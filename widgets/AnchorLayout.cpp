// Anchor layout arithmetic and the batched placement of controls.
#include "AnchorLayout.h"

#include <cassert>

void AnchorLayout::addAnchor(QWidget* control, AnchorPoint topLeft, AnchorPoint bottomRight,
                             int clientWidth, int clientHeight) {
    assert(control != nullptr && "an anchored control exists");
    if (bottomRight.x == NOANCHOR.x && bottomRight.y == NOANCHOR.y) bottomRight = topLeft;
    const QRect r = control->geometry();
    const int left0 = r.left();
    const int top0 = r.top();
    const int right0 = r.left() + r.width();
    const int bottom0 = r.top() + r.height();
    entries.push_back(Entry{control, topLeft, bottomRight, left0 - clientWidth * topLeft.x / 100,
                            top0 - clientHeight * topLeft.y / 100,
                            right0 - clientWidth * bottomRight.x / 100,
                            bottom0 - clientHeight * bottomRight.y / 100});
}

WinRect AnchorLayout::computeRect(int index, int width, int height) const {
    const Entry& e = entries.at(static_cast<size_t>(index));
    return WinRect{width * e.topLeft.x / 100 + e.leftOffset,
                   height * e.topLeft.y / 100 + e.topOffset,
                   width * e.bottomRight.x / 100 + e.rightOffset,
                   height * e.bottomRight.y / 100 + e.bottomOffset};
}

void AnchorLayout::arrangeLayout(int width, int height) {
    QWidget* parent = nullptr;
    for (const Entry& e : entries) {
        if (!e.control.isNull()) {
            parent = e.control->parentWidget();
            break;
        }
    }
    // One batch: the parent paints once after all controls have moved.
    const bool updates = parent != nullptr && parent->updatesEnabled();
    if (updates) parent->setUpdatesEnabled(false);
    for (int i = 0; i < getCount(); ++i) {
        QWidget* control = entries[static_cast<size_t>(i)].control.data();
        if (control == nullptr) continue;
        const WinRect r = computeRect(i, width, height);
        const QRect target(r.left, r.top, r.width(), r.height());
        if (control->geometry() != target) control->setGeometry(target);
    }
    if (updates) parent->setUpdatesEnabled(true);
}

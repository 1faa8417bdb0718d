// Anchor layout arithmetic and the batched placement of controls.
#include "AnchorLayout.h"

#include <QComboBox>
#include <QListView>
#include <algorithm>
#include <cassert>

namespace {

// Controls that Qt's own layouts never make taller or shorter than their size hint.
bool keepsItsHeight(const QWidget* control) {
    // A combo box counts whatever its size policy says, because its extra height goes to the list
    // in arrangeLayout.
    return qobject_cast<const QComboBox*>(control) != nullptr ||
           control->sizePolicy().verticalPolicy() == QSizePolicy::Fixed;
}

// The height of one item of a combo box's list.
int comboRowHeight(QComboBox* combo) {
    // An empty list has no row to measure and gives a negative hint, so the font height stands in.
    int row = combo->view() != nullptr ? combo->view()->sizeHintForRow(0) : 0;
    if (row <= 0) row = combo->fontMetrics().height();
    // At least 1, because arrangeLayout divides by it.
    return std::max(1, row);
}

}  // namespace

void AnchorLayout::addAnchor(QWidget* control, AnchorPoint topLeft, AnchorPoint bottomRight,
                             int clientWidth, int clientHeight) {
    assert(control != nullptr && "an anchored control exists");
    // With the same anchor for both corners they move by the same amount, so the size stays
    // constant.
    if (bottomRight.x == NOANCHOR.x && bottomRight.y == NOANCHOR.y) bottomRight = topLeft;
    const QRect r = control->geometry();
    const int left0 = r.left();
    const int top0 = r.top();
    // QRect::right() is left + width - 1, so the edges are formed from width and height to lie
    // just past the last pixel.
    const int right0 = r.left() + r.width();
    const int bottom0 = r.top() + r.height();
    auto* combo = qobject_cast<QComboBox*>(control);
    // The offsets use the same truncating divisions as computeRect, so the registered client size
    // gives back exactly the registered rectangle.
    entries.push_back(
        Entry{control, topLeft, bottomRight, left0 - clientWidth * topLeft.x / 100,
              top0 - clientHeight * topLeft.y / 100, right0 - clientWidth * bottomRight.x / 100,
              bottom0 - clientHeight * bottomRight.y / 100, r.height(), keepsItsHeight(control),
              combo != nullptr ? combo->maxVisibleItems() : 0});
}

bool AnchorLayout::keepsHeight(int index) const {
    return entries.at(static_cast<size_t>(index)).keepHeight;
}

WinRect AnchorLayout::placedRect(int index, int width, int height) const {
    const Entry& e = entries.at(static_cast<size_t>(index));
    WinRect r = computeRect(index, width, height);
    if (e.keepHeight) r.bottom = r.top + e.height0;
    return r;
}

WinRect AnchorLayout::computeRect(int index, int width, int height) const {
    const Entry& e = entries.at(static_cast<size_t>(index));
    // A left edge at 210 in a client 400 wide with anchor 50 has offset 210 - 200 = 10; at width
    // 600 it moves to 300 + 10 = 310.
    return WinRect{width * e.topLeft.x / 100 + e.leftOffset,
                   height * e.topLeft.y / 100 + e.topOffset,
                   width * e.bottomRight.x / 100 + e.rightOffset,
                   height * e.bottomRight.y / 100 + e.bottomOffset};
}

void AnchorLayout::arrangeLayout(int width, int height) {
    // The first control still alive supplies the parent whose painting is paused; the batch counts
    // on the controls sharing it.
    QWidget* parent = nullptr;
    for (const Entry& e : entries) {
        if (!e.control.isNull()) {
            parent = e.control->parentWidget();
            break;
        }
    }
    // One batch: the parent paints once after all controls have moved.
    const bool updates = parent != nullptr && parent->updatesEnabled();
    // Switched off only if it was on, so a caller that had already paused painting does not find
    // it resumed afterwards.
    if (updates) parent->setUpdatesEnabled(false);
    for (int i = 0; i < getCount(); ++i) {
        QWidget* control = entries[static_cast<size_t>(i)].control.data();
        // A destroyed control leaves a null QPointer; its entry stays, so the other indices do not
        // shift.
        if (control == nullptr) continue;
        const Entry& e = entries[static_cast<size_t>(i)];
        const WinRect r = placedRect(i, width, height);
        const QRect target(r.left, r.top, r.width(), r.height());
        if (control->geometry() != target) control->setGeometry(target);
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
            // The part of the window rectangle below the field belongs to the dropped list.
            const int grown = computeRect(i, width, height).height() - e.height0;
            // Growth of 50 pixels with 16-pixel rows adds 3 items; shrinking never goes below the
            // registered number.
            combo->setMaxVisibleItems(e.visibleItems0 + std::max(0, grown) / comboRowHeight(combo));
        }
    }
    if (updates) parent->setUpdatesEnabled(true);
}

// The anchor layout of a resizable dialog. Each registered control has an anchor for its
// top-left and one for its bottom-right corner, given in percent of the client width and
// height; on a size change each corner keeps the pixel distance to its anchor point that it had
// at registration. In integers, with W the client width now and W0 at registration:
// left = W * x / 100 + (left0 - W0 * x / 100), both divisions truncating toward zero; the other
// edges alike with their anchor, and with the heights for y.
//
// That rectangle is the control's window rectangle. A control that Qt's layouts never stretch in
// height (vertical size policy Fixed: buttons, check boxes, radio buttons, trackbars, progress
// bars, single-line labels) keeps the height it was registered with at the top of that rectangle,
// so stacked controls that all grow with one anchor do not grow into each other. A combo box
// keeps its one-line field; the rest of its window rectangle is its drop-down list, as with a
// drop-down whose window height includes its list: growing lengthens the list only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

#include "WinRect.h"

struct AnchorPoint {
    int x = 0;
    int y = 0;
};

// No bottom-right anchor: the control moves with its top-left anchor at its size.
constexpr AnchorPoint NOANCHOR{-1, -1};

class AnchorLayout {
public:
    // Registers a control with its current rectangle in a client area of the given size.
    void addAnchor(QWidget* control, AnchorPoint topLeft, AnchorPoint bottomRight, int clientWidth,
                   int clientHeight);
    // The window rectangle of a registered control for a client area of width x height.
    WinRect computeRect(int index, int width, int height) const;
    // The rectangle the control's widget gets there: the window rectangle, or its top part for a
    // control that keeps its height.
    WinRect placedRect(int index, int width, int height) const;
    // Whether a registered control keeps its registered height.
    bool keepsHeight(int index) const;
    // Places every registered control for the new client size, in one batch; controls whose
    // rectangle stays the same are not touched.
    void arrangeLayout(int width, int height);
    int getCount() const { return static_cast<int>(entries.size()); }
    void clear() { entries.clear(); }

private:
    struct Entry {
        QPointer<QWidget> control;
        AnchorPoint topLeft;
        AnchorPoint bottomRight;
        // Distances of each edge to its anchor point at registration.
        int leftOffset;
        int topOffset;
        int rightOffset;
        int bottomOffset;
        // Height at registration; kept by controls that do not stretch in height.
        int height0;
        bool keepHeight;
        // A combo box: how many items its list showed at registration.
        int visibleItems0;
    };
    std::vector<Entry> entries;
};

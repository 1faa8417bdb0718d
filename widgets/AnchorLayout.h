// The anchor layout of a resizable dialog. Each registered control has an anchor for its
// top-left and one for its bottom-right corner, given in percent of the client width and
// height; on a size change each corner keeps the pixel distance to its anchor point that it had
// at registration. In integers, with W the client width now and W0 at registration:
// left = W * x / 100 + (left0 - W0 * x / 100), both divisions truncating toward zero; the other
// edges alike with their anchor, and with the heights for y.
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
    // Where a registered control goes for a client area of width x height.
    WinRect computeRect(int index, int width, int height) const;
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
    };
    std::vector<Entry> entries;
};

// A rectangle in pixels given by its edges. The right and bottom edges lie just outside it, so
// width = right - left; the point test, intersection and equality follow that convention.
#pragma once

#include "WinPoint.h"

struct WinRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    // No area: right not beyond left or bottom not below top.
    bool isEmpty() const { return right <= left || bottom <= top; }
    // Left and top edges count as inside, right and bottom edges as outside.
    bool ptInRect(WinPoint p) const;
    // The common part of a and b; all zero when they do not overlap.
    static WinRect intersectRect(const WinRect& a, const WinRect& b);
    bool operator==(const WinRect&) const = default;
};

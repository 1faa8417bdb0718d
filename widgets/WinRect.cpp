// Rectangle arithmetic with left/top inside and right/bottom outside.
#include "WinRect.h"

#include <algorithm>

// Half-open edges let adjoining rectangles share no point.
bool WinRect::ptInRect(WinPoint p) const {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
}

WinRect WinRect::intersectRect(const WinRect& a, const WinRect& b) {
    WinRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
    // Spans 0..10 and 20..30 give left 20, right 10; such crossed edges become zeros.
    if (r.isEmpty()) return WinRect{};
    return r;
}

// Dialog units to pixels with rounding multiply-divide.
#include "DialogUnits.h"

#include <QFontMetrics>
#include <cassert>
#include <cstdint>

namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
int mulDiv(int a, int b, int c) {
    // The product is formed in 64 bits so that it cannot overflow before the division.
    const int64_t product = static_cast<int64_t>(a) * b;
    const int64_t half = c / 2;
    // Division truncates towards zero, so half the divisor is added or, for negatives, subtracted:
    // 7 * 6 / 4 is 10.5 and gives 44 / 4 = 11, and -7 gives -11.
    if (product >= 0) return static_cast<int>((product + half) / c);
    return static_cast<int>((product - half) / c);
}

}  // namespace

DialogUnits::DialogUnits(int baseX, int baseY) : baseX(baseX), baseY(baseY) {
    assert(baseX > 0 && baseY > 0 && "base units of a font are positive");
}

DialogUnits DialogUnits::fromFont(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Halves the width per letter pair with rounding: 338 pixels give 13, then 14 / 2 = 7.
    const int averageWidth = (letters / 26 + 1) / 2;
    return DialogUnits(averageWidth > 0 ? averageWidth : 1,
                       metrics.height() > 0 ? metrics.height() : 1);
}

int DialogUnits::toPixelsX(int units) const {
    return mulDiv(units, baseX, 4);
}

int DialogUnits::toPixelsY(int units) const {
    return mulDiv(units, baseY, 8);
}

WinRect DialogUnits::toPixels(int x, int y, int width, int height) const {
    const int left = toPixelsX(x);
    const int top = toPixelsY(y);
    // With baseX 6, x 1 and width 1 each round to 2, so right is 4, although toPixelsX(2) is 3.
    return WinRect{left, top, left + toPixelsX(width), top + toPixelsY(height)};
}

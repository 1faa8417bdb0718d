// The rasteriser behind DrawContext: integer-only rectangles, lines and block copies on a
// Format_RGB32 QImage, following the GDI pixel rules documented in the header.
#include "DrawContext.h"

#include <algorithm>
#include <cstdlib>

namespace {

// COLORREF (0x00BBGGRR) to the QImage RGB32 word (0xFFRRGGBB) and back.
uint32_t toPixel(uint32_t colour) {
    const uint32_t red = colour & 0xFFu;
    const uint32_t green = (colour >> 8) & 0xFFu;
    const uint32_t blue = (colour >> 16) & 0xFFu;
    // The top byte is set to full alpha; whatever the incoming colour had there is dropped.
    return 0xFF000000u | (red << 16) | (green << 8) | blue;
}

uint32_t toColour(uint32_t pixel) {
    const uint32_t red = (pixel >> 16) & 0xFFu;
    const uint32_t green = (pixel >> 8) & 0xFFu;
    const uint32_t blue = pixel & 0xFFu;
    return red | (green << 8) | (blue << 16);
}

}  // namespace

DrawContext::DrawContext(int width, int height)
    : image(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32) {
    // QImage leaves new pixels uninitialised, so the bitmap is filled with black.
    image.fill(toPixel(0x000000));
}

void DrawContext::selectPen(uint32_t colour, int width) {
    penColour = colour;
    penWidth = std::max(width, 1);
}

void DrawContext::selectBrush(uint32_t colour) {
    brushColour = colour;
    brushHollow = false;
}

void DrawContext::selectHollowBrush() {
    // brushColour is kept but ignored by rectangle until selectBrush clears the flag.
    brushHollow = true;
}

uint32_t DrawContext::getPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) {
        // No real pixel can return this value, because toColour leaves the top byte zero.
        return 0xFFFFFFFFu;
    }
    return toColour(reinterpret_cast<const uint32_t*>(image.constScanLine(y))[x]);
}

void DrawContext::setPixel(int x, int y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= width() || y >= height()) {
        return;
    }
    reinterpret_cast<uint32_t*>(image.scanLine(y))[x] = toPixel(colour);
}

void DrawContext::fillSolidRect(int left, int top, int right, int bottom, uint32_t colour) {
    // Right and bottom are exclusive. Clipping once up front lets the loop write without checking
    // each pixel, and an empty, reversed or fully outside rectangle ends at the test below.
    const int x0 = std::max(left, 0);
    const int x1 = std::min(right, width());
    const int y0 = std::max(top, 0);
    const int y1 = std::min(bottom, height());
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    const uint32_t pixel = toPixel(colour);
    for (int y = y0; y < y1; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        std::fill(row + x0, row + x1, pixel);
    }
}

void DrawContext::stamp(int x, int y) {
    if (penWidth == 1) {
        setPixel(x, y, penColour);
        return;
    }
    // Centres the square on the point; an even width reaches one pixel further left and up. Width
    // 3 covers x-1 to x+1, width 4 covers x-2 to x+1.
    const int first = -(penWidth / 2);
    fillSolidRect(x + first, y + first, x + first + penWidth, y + first + penWidth, penColour);
}

void DrawContext::strokeLine(int x0, int y0, int x1, int y1, bool includeEnd) {
    const int dx = x1 - x0;
    const int dy = y1 - y0;
    const int adx = std::abs(dx);
    const int ady = std::abs(dy);
    const int steps = std::max(adx, ady);
    const int sx = dx < 0 ? -1 : 1;
    const int sy = dy < 0 ? -1 : 1;
    // With equal ends steps is 0: includeEnd then stamps one dot, otherwise last is -1 and nothing
    // is drawn.
    const int last = includeEnd ? steps : steps - 1;
    // Minor offset of step i: i * minor / steps rounded half away from the start, computed
    // exactly in integers so long lines do not drift.
    for (int i = 0; i <= last; ++i) {
        if (adx >= ady) {
            // From (0,0) to (5,2) the offsets for i = 0 to 5 are 0, 0, 1, 1, 2, 2. The zero test
            // prevents a division by zero for a single point; the other branch needs none, since
            // ady > adx makes steps at least 1.
            const int offset = steps == 0 ? 0 : (2 * i * ady + steps) / (2 * steps);
            stamp(x0 + sx * i, y0 + sy * offset);
        } else {
            const int offset = (2 * i * adx + steps) / (2 * steps);
            stamp(x0 + sx * offset, y0 + sy * i);
        }
    }
}

void DrawContext::moveTo(int x, int y) {
    currentX = x;
    currentY = y;
}

void DrawContext::lineTo(int x, int y) {
    if (x != currentX || y != currentY) {
        // The end pixel is left out, so a following lineTo starts on it without drawing it twice.
        strokeLine(currentX, currentY, x, y, false);
    }
    currentX = x;
    currentY = y;
}

void DrawContext::rectangle(int left, int top, int right, int bottom) {
    if (left > right) {
        std::swap(left, right);
    }
    if (top > bottom) {
        std::swap(top, bottom);
    }
    if (left == right || top == bottom) {
        return;
    }
    if (!brushHollow) {
        // The fill stays inside the one-pixel outline: (0,0,4,3) fills columns 1 and 2 of row 1,
        // and the outline runs along columns 0 and 3 and rows 0 and 2. The outline comes last, so
        // a wider pen paints over the fill.
        fillSolidRect(left + 1, top + 1, right - 1, bottom - 1, brushColour);
    }
    const int r = right - 1;
    const int b = bottom - 1;
    strokeLine(left, top, r, top, true);
    strokeLine(r, top, r, b, true);
    strokeLine(r, b, left, b, true);
    strokeLine(left, b, left, top, true);
}

void DrawContext::bitBlt(int x, int y, int width, int height, const DrawContext& source, int srcX,
                         int srcY) {
    if (&source == this) {
        // Copying within one bitmap could overwrite overlapping rows before they are read, so the
        // source is a copy. Its address differs from this, so the recursion ends after one step.
        const DrawContext copy = source;
        bitBlt(x, y, width, height, copy, srcX, srcY);
        return;
    }
    // Clip the block against the source bitmap, then against this one, moving both origins.
    int w = width;
    int h = height;
    // A negative source origin moves the target by the same amount and shrinks the block: srcX -3,
    // x 10 and width 8 become 0, 13 and 5. The target is clipped after this, because x may still
    // be negative.
    if (srcX < 0) {
        x -= srcX;
        w += srcX;
        srcX = 0;
    }
    if (srcY < 0) {
        y -= srcY;
        h += srcY;
        srcY = 0;
    }
    if (x < 0) {
        srcX -= x;
        w += x;
        x = 0;
    }
    if (y < 0) {
        srcY -= y;
        h += y;
        y = 0;
    }
    // Trims the far edges against both bitmaps; a block wholly outside either one ends with a size
    // of zero or less.
    w = std::min({w, source.width() - srcX, this->width() - x});
    h = std::min({h, source.height() - srcY, this->height() - y});
    if (w <= 0 || h <= 0) {
        return;
    }
    for (int row = 0; row < h; ++row) {
        const uint32_t* from =
            reinterpret_cast<const uint32_t*>(source.image.constScanLine(srcY + row)) + srcX;
        uint32_t* to = reinterpret_cast<uint32_t*>(image.scanLine(y + row)) + x;
        std::copy(from, from + w, to);
    }
}

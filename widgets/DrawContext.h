// A drawing context for owner-drawn controls: a memory bitmap painted pixel-exact by a small
// rasteriser with the pixel rules of the Win32 GDI, shown through Qt with one drawImage.
#pragma once

#include <cstdint>

#include <QImage>

// Colours are COLORREF values: red in the lowest byte, then green, then blue, highest byte 0.
//
// Pixel rules (all coordinates in bitmap pixels, x to the right, y downwards; everything is
// clipped to the bitmap, drawing outside it is allowed and has no effect):
// - A new context holds black pixels, a solid black pen of width 1 and a solid white brush.
// - Pen footprint: a pen of width n paints, for each pixel (x, y) of a path, the n x n square
//   with columns x - n/2 .. x - n/2 + n - 1 and rows y - n/2 .. y - n/2 + n - 1 (integer
//   division); a width below 1 counts as 1. Width 1 paints the pixel itself, width 2 also the
//   pixels to its left and above.
// - rectangle(l, t, r, b): the corners are first ordered so that l <= r and t <= b; an empty
//   rectangle (l == r or t == b) draws nothing. The outline is the path through the pixels
//   (l, t), (r - 1, t), (r - 1, b - 1), (l, b - 1), painted with the pen; the interior, columns
//   l + 1 .. r - 2 and rows t + 1 .. b - 2, is filled with the brush first (a hollow brush fills
//   nothing). With a 1-pixel pen the figure covers exactly columns l .. r - 1 and rows t .. b - 1.
// - moveTo / lineTo: lineTo paints the pixels of the line from the current position to the end
//   point, the end point itself excluded, then makes the end point the current position. The
//   pixels are one per step along the major axis (the axis with the larger extent); the minor
//   coordinate of step i of n is the ideal line's value rounded to the nearest pixel, halves
//   rounded away from the start. A line to the current position paints nothing.
// - fillSolidRect(l, t, r, b, colour): fills columns l .. r - 1 and rows t .. b - 1, no outline.
// - bitBlt copies a block of pixels from another context (or this one) unchanged.
class DrawContext {
public:
    // A memory bitmap of width x height pixels (negative sizes count as 0).
    DrawContext(int width, int height);

    int width() const { return image.width(); }
    int height() const { return image.height(); }
    // The bitmap in QImage::Format_RGB32, for QPainter::drawImage and for pixel checks.
    const QImage& getImage() const { return image; }

    // The pen and brush for the following figures; they stay selected until replaced.
    void selectPen(uint32_t colour, int width);
    void selectBrush(uint32_t colour);
    void selectHollowBrush();

    void rectangle(int left, int top, int right, int bottom);
    void fillSolidRect(int left, int top, int right, int bottom, uint32_t colour);
    void moveTo(int x, int y);
    void lineTo(int x, int y);
    int getCurrentX() const { return currentX; }
    int getCurrentY() const { return currentY; }

    // Copies the width x height block at (srcX, srcY) of source to (x, y) of this context; parts
    // outside either bitmap are skipped. Copying within one context behaves as if through a
    // temporary copy of the source block.
    void bitBlt(int x, int y, int width, int height, const DrawContext& source, int srcX, int srcY);

    // The COLORREF at (x, y); pixels outside the bitmap read as 0xFFFFFFFF (no colour).
    uint32_t getPixel(int x, int y) const;
    void setPixel(int x, int y, uint32_t colour);

private:
    QImage image;
    uint32_t penColour = 0x000000;
    int penWidth = 1;
    uint32_t brushColour = 0xFFFFFF;
    bool brushHollow = false;
    int currentX = 0;
    int currentY = 0;

    // Paints the pen's square footprint around one path pixel.
    void stamp(int x, int y);
    // Paints the path pixels from (x0, y0) towards (x1, y1); the end pixel only when
    // includeEnd is set.
    void strokeLine(int x0, int y0, int x1, int y1, bool includeEnd);
};

// The editor's model (points, pixel mapping, zoom history) and its drawing (histogram bars,
// markers, opacity polyline, selection frame), composed off-screen and copied in one step.
#include "CTransferFunctionCtrl.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <exception>
#include <string>

#include <QPainter>

#include "DebugLog.h"
#include "VolData.h"

namespace {

// Edits change the control points or the visible density range, let the volume rebuild its
// transfer table from them, and repaint at once. Points live in a fixed array whose first
// pointCount slots are used, and a rebuild may reorder them, so a ControlPoint pointer taken
// before an edit may name another point after it. The held point is therefore tracked by index.
// Painting writes marker positions back into the points, and hit tests read them. The selection
// edges are pixel columns, with -1 for none.
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0x0000FF;  // COLORREF: red in the lowest byte

// Half the marker's side: a marker spans 10 x 10 pixels centred on its point.
constexpr int kMarkerHalf = 5;

}  // namespace

CTransferFunctionCtrl::CTransferFunctionCtrl(QWidget* parent) : QWidget(parent) {
    // A static control without notify style: the dialog underneath receives the mouse.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

CTransferFunctionCtrl::~CTransferFunctionCtrl() = default;

// Forgets the volume as well as the points, unlike resetView, so after this the edits do nothing
// and nothing is painted until setVolume is called again.
void CTransferFunctionCtrl::resetEditor() {
    volume = nullptr;
    rangeStart = 0;
    rangeEnd = kMaxDensity;
    std::fill(std::begin(zoomStarts), std::end(zoomStarts), 0);
    std::fill(std::begin(zoomEnds), std::end(zoomEnds), 0);
    zoomStarts[0] = 0;
    zoomEnds[0] = kMaxDensity;
    zoomLevel = 0;
    selectionX0 = -1;
    selectionX1 = -1;
    std::fill(std::begin(points), std::end(points), ControlPoint{});
    pointCount = 0;
    heldIndex = -1;
    redraw();
}

// Keeps a bare pointer, so the volume must stay alive until it is replaced or the editor is reset.
// The transfer table is not rebuilt here; that happens with the next edit.
void CTransferFunctionCtrl::setVolume(VolData& newVolume) {
    volume = &newVolume;
    redraw();
}

// Both ends count as inside, so a point exactly on rangeEnd is drawn at the right border.
bool CTransferFunctionCtrl::isInRange(const ControlPoint& point) const {
    return rangeStart <= point.density && point.density <= rangeEnd;
}

ControlPoint* CTransferFunctionCtrl::hitTest(int x, int y) {
    // Where markers overlap, the lowest slot wins. Right and bottom are exclusive: a marker
    // centred on (50, 50) is hit from 45 to 54 in each direction.
    for (int i = 0; i < pointCount; ++i) {
        const MarkerRect& r = points[i].markerRect;
        if (r.left <= x && x < r.right && r.top <= y && y < r.bottom) {
            return &points[i];
        }
    }
    return nullptr;
}

ControlPoint* CTransferFunctionCtrl::holdPoint(int x, int y) {
    // Once a point is held, later calls skip the hit test, so a drag does not jump to another
    // marker it passes over.
    if (heldIndex < 0) {
        ControlPoint* hit = hitTest(x, y);
        heldIndex = hit == nullptr ? -1 : slotIndex(hit);
    }
    return getHeldPoint();
}

ControlPoint* CTransferFunctionCtrl::getHeldPoint() {
    // The upper bound matters when pointCount has shrunk since the index was stored.
    return heldIndex >= 0 && heldIndex < pointCount ? &points[heldIndex] : nullptr;
}

bool CTransferFunctionCtrl::placePoint(ControlPoint& point, int x, int y) {
    const int w = width();
    const int h = height();
    // Both sizes are divisors below. On false the point is left untouched.
    if (w <= 0 || h <= 0) {
        return false;
    }
    point.markerRect = {x - kMarkerHalf, y - kMarkerHalf, x + kMarkerHalf, y + kMarkerHalf};

    // Opacity 0 lies 5 pixels above the bottom, so a marker placed there stays fully visible.
    float alpha = static_cast<float>((h - y - kMarkerHalf) * (1.0 / h));
    // At h = 200, y = 195 gives 0, y = 95 gives 100 / 200 = 0.5 and y = 0 gives 0.975. The clamp
    // catches positions below the zero line or above the widget.
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    point.alpha = alpha;

    // At w = 400 and range 1000 to 2000, x = 100 gives t = (1 - 300 / 400) * 1000 = 250, so
    // density 1250.
    const double t = (1.0 - static_cast<double>(w - x) / w) * (rangeEnd - rangeStart);
    const int density = rangeStart + static_cast<int>(t);
    // The clamp is to the full density scale, not to the visible range, so a point dragged past
    // the border while zoomed in can leave the view.
    point.density = std::clamp(density, 0, kMaxDensity);
    return true;
}

int CTransferFunctionCtrl::slotIndex(const ControlPoint* point) const {
    // Compares addresses, not values, so a null pointer, an unused slot or a point of another
    // editor gives -1.
    for (int i = 0; i < pointCount; ++i) {
        if (point == &points[i]) {
            return i;
        }
    }
    return -1;
}

void CTransferFunctionCtrl::addPoint(int x, int y, uint32_t colour) {
    if (volume == nullptr) {
        return;
    }
    if (pointCount < kMaxPoints) {
        ControlPoint& slot = points[pointCount];
        // The slot behind the used ones is filled first and counted only if placement worked. When
        // the array is full no point is added, yet the table is still rebuilt.
        if (placePoint(slot, x, y)) {
            slot.colour = colour;
            ++pointCount;
        }
    }
    rebuild();
    redraw();
}

void CTransferFunctionCtrl::movePoint(ControlPoint* point, int x, int y) {
    if (volume == nullptr) {
        return;
    }
    // The index is looked up anew because the caller passes an address. With assertions disabled,
    // an unknown pointer makes the call do nothing.
    const int k = slotIndex(point);
    assert(k >= 0 && "movePoint needs a used slot of this editor");
    if (k < 0) {
        return;
    }
    placePoint(points[k], x, y);
    rebuild();
    redraw();
}

void CTransferFunctionCtrl::setPointColour(ControlPoint* point, uint32_t colour) {
    if (volume == nullptr) {
        return;
    }
    const int k = slotIndex(point);
    assert(k >= 0 && "setPointColour needs a used slot of this editor");
    if (k < 0) {
        return;
    }
    points[k].colour = colour;
    rebuild();
    redraw();
}

void CTransferFunctionCtrl::deletePoint(ControlPoint* point) {
    if (volume == nullptr) {
        return;
    }
    const int k = slotIndex(point);
    assert(k >= 0 && "deletePoint needs a used slot of this editor");
    if (k < 0) {
        return;
    }
    // The points behind the deleted slot move down by one, so the held index has to follow: with
    // slot 3 held, deleting slot 1 makes it 2.
    if (heldIndex == k) {
        heldIndex = -1;
    } else if (heldIndex > k) {
        --heldIndex;
    }
    // Closes the gap, then resets the freed tail. With four points and k = 1, slots 2 and 3 move
    // to 1 and 2, and slot 3 onwards becomes default. Both steps need the old pointCount, so it is
    // lowered afterwards.
    std::copy(points + k + 1, points + pointCount, points + k);
    std::fill(points + std::max(k, pointCount - 1), points + kMaxPoints, ControlPoint{});
    --pointCount;
    rebuild();
    redraw();
}

void CTransferFunctionCtrl::setSelectionStart(int x) {
    // The offset depends on which side of the end the start lay before this call. From the unset
    // state (-1, -1), x = 100 gives 102.
    selectionX0 = selectionX0 > selectionX1 ? x - 2 : x + 2;
}

void CTransferFunctionCtrl::setSelectionEnd(int x) {
    // Judged by the previous end as well: with the start at 102 and the end unset, x = 150 gives
    // 152; a following x = 160 gives 156, since 152 already lies right of the start.
    selectionX1 = selectionX1 > selectionX0 ? x - 4 : x + 2;
    redraw();
}

void CTransferFunctionCtrl::zoomToSelection() {
    // The current range is stored at index zoomLevel, so the limit also keeps that write inside
    // the history arrays.
    if (volume == nullptr || zoomLevel >= kMaxZoomLevels) {
        return;
    }
    const int w = width();
    if (w <= 0) {
        return;
    }
    selectionX0 = std::clamp(selectionX0, 0, w);
    selectionX1 = std::clamp(selectionX1, 0, w);
    // A selection drawn from right to left is turned round, so the new range starts at its lower
    // density.
    if (selectionX0 > selectionX1) {
        std::swap(selectionX0, selectionX1);
    }
    const int savedStart = rangeStart;
    const int savedEnd = rangeEnd;
    zoomStarts[zoomLevel] = savedStart;
    zoomEnds[zoomLevel] = savedEnd;

    const int r = savedEnd - savedStart;
    // Pixel columns become offsets from the old start: at w = 400 and range 1000 to 2000, a
    // selection from 100 to 300 gives 250 and 750, so the new range is 1250 to 1750.
    const int t0 = static_cast<int>(static_cast<double>(selectionX0) / w * r);
    const int t1 = static_cast<int>(static_cast<double>(selectionX1) / w * r);
    rangeStart = savedStart + t0;
    rangeEnd = savedStart + t1;
    // A selection narrower than one density step would leave a range of width 0, which the
    // pixel mapping divides by: widen it to one step inside the previous range.
    if (rangeEnd <= rangeStart) {
        // A selection at the right border starts at savedEnd itself and has no room above it, so
        // the one-step range is laid below the end instead.
        if (rangeStart < savedEnd) {
            rangeEnd = rangeStart + 1;
        } else {
            rangeStart = savedEnd - 1;
            rangeEnd = savedEnd;
        }
    }

    selectionX0 = -1;
    selectionX1 = -1;
    ++zoomLevel;
    rebuild();
    redraw();
}

void CTransferFunctionCtrl::zoomOut() {
    if (volume == nullptr || zoomLevel == 0) {
        return;
    }
    selectionX0 = -1;
    selectionX1 = -1;
    // The level is lowered before reading, because zoomToSelection stored the range under the
    // level it had before its increment.
    --zoomLevel;
    rangeStart = zoomStarts[zoomLevel];
    rangeEnd = zoomEnds[zoomLevel];
    rebuild();
    redraw();
}

// savedStarts and savedEnds must hold at least level entries and newPoints at least count entries.
// The limits are checked by assertion alone, so the caller has to keep to them.
void CTransferFunctionCtrl::restoreState(int start, int end, const int* savedStarts,
                                         const int* savedEnds, int level,
                                         const ControlPoint* newPoints, int count) {
    if (volume == nullptr) {
        return;
    }
    assert(level >= 0 && level <= kMaxZoomLevels && count >= 0 && count <= kMaxPoints &&
           "the settings file's limits are the editor's");
    rangeStart = start;
    rangeEnd = end;
    zoomLevel = level;
    for (int k = 0; k < level; ++k) {
        zoomStarts[k] = savedStarts[k];
        zoomEnds[k] = savedEnds[k];
    }
    selectionX0 = -1;
    selectionX1 = -1;
    const int w = width();
    const int h = height();
    // Clears every slot first, so the ones behind count do not keep old points.
    for (int i = 0; i < kMaxPoints; ++i) points[i] = ControlPoint{};
    for (int i = 0; i < count; ++i) {
        ControlPoint& point = points[i];
        point.density = newPoints[i].density;
        point.colour = newPoints[i].colour;
        point.alpha = newPoints[i].alpha;
        // The marker where a click at this density and opacity would have placed it; the paint
        // moves it horizontally onto the density's column anyway.
        const int x = end > start ? static_cast<int>(static_cast<double>(w) / (end - start) *
                                                     (point.density - start))
                                  : 0;
        // The inverse of the opacity formula in placePoint: at h = 200, alpha 0.5 gives 200 - 5 -
        // 100 = 95, the same y that yields 0.5 there.
        const int y = static_cast<int>(std::lround(h - kMarkerHalf - double(point.alpha) * h));
        point.markerRect = {x - kMarkerHalf, y - kMarkerHalf, x + kMarkerHalf, y + kMarkerHalf};
    }
    // Must be set before the rebuild, which passes pointCount on to the volume.
    pointCount = count;
    rebuild();
    redraw();
}

void CTransferFunctionCtrl::resetView() {
    if (volume == nullptr) {
        return;
    }
    selectionX0 = -1;
    selectionX1 = -1;
    rangeStart = 0;
    rangeEnd = kMaxDensity;
    // Level 0 makes the saved ranges unreachable, so they need no clearing; the next zoom
    // overwrites the first entry. The control points are kept.
    zoomLevel = 0;
    rebuild();
    redraw();
}

void CTransferFunctionCtrl::rebuild() {
    assert(volume != nullptr && "only edits with a volume rebuild");
    const bool holding = heldIndex >= 0 && heldIndex < pointCount;
    // A copy, not a reference, because the slot may hold another point once the table has been
    // built.
    const ControlPoint held = holding ? points[heldIndex] : ControlPoint{};
    volume->buildTransferTable(rangeStart, rangeEnd, points, pointCount);
    if (!holding) {
        return;
    }
    // The rebuild sorts the slots by density: find the held point in its new slot. Points equal
    // in every field are interchangeable.
    const auto same = [&held](const ControlPoint& p) {
        return p.density == held.density && p.colour == held.colour && p.alpha == held.alpha &&
               p.markerRect.left == held.markerRect.left &&
               p.markerRect.top == held.markerRect.top &&
               p.markerRect.right == held.markerRect.right &&
               p.markerRect.bottom == held.markerRect.bottom;
    };
    // Cleared before the search, so if no slot matches, no point is held rather than a wrong one.
    // A point dragged from slot 0 past its neighbour's density is found again in slot 1.
    heldIndex = -1;
    for (int i = 0; i < pointCount; ++i) {
        if (same(points[i])) {
            heldIndex = i;
            break;
        }
    }
}

void CTransferFunctionCtrl::redraw() {
    // Paints before returning, so the markers' positions are current for the next hit test.
    repaint();
}

// Returns no picture without a volume or area. The order of drawing matters: the histogram fills
// the whole background, so the curve and the selection frame have to come after it.
std::optional<DrawContext> CTransferFunctionCtrl::composePicture() {
    const int w = width();
    const int h = height();
    if (volume == nullptr || w <= 0 || h <= 0) {
        return std::nullopt;
    }
    DrawContext memory(w, h);
    drawHistogram(memory, 0, 0, w, h);
    drawCurve(memory);
    if (selectionX0 != -1 && selectionX1 != -1) {
        memory.selectPen(kRed, 2);
        // The hollow brush keeps the histogram and curve visible inside the frame.
        memory.selectHollowBrush();
        memory.rectangle(selectionX0, 2, selectionX1, h - 2);
    }
    return memory;
}

void CTransferFunctionCtrl::drawHistogram(DrawContext& dc, int left, int top, int right,
                                          int bottom) {
    assert(volume != nullptr && "the histogram comes from the volume");
    dc.selectPen(kBlack, 1);
    dc.selectBrush(kWhite);
    // The filled rectangle also serves as the background for everything drawn later.
    dc.rectangle(left, top, right, bottom);

    const int columns = right - left;
    if (columns <= 0) {
        return;
    }
    const float* histogram = volume->getHistogram();
    const int b = bottom - top - 2;
    const float step = static_cast<float>(rangeEnd - rangeStart) / static_cast<float>(columns);
    // Includes x = columns, which reaches rangeEnd. With 400 columns over 1000 to 2000 the step is
    // 2.5, so column 100 shows density 1250.
    for (int x = 0; x <= columns; ++x) {
        const int d =
            static_cast<int>(static_cast<float>(x) * step + static_cast<float>(rangeStart));
        assert(d >= 0 && d <= kMaxDensity && "each column shows a density of the range");
        // The cap keeps a bar from rising above row 0. With b = 198, a histogram value of 0.5
        // gives a line from row 198 up to row 99.
        const int v = std::min(static_cast<int>(static_cast<float>(b) * histogram[d]), b);
        dc.moveTo(x, b);
        dc.lineTo(x, b - v);
    }
}

void CTransferFunctionCtrl::drawCurve(DrawContext& dc) {
    const int w = width();
    const int hc = height();
    if (pointCount == 0) {
        return;
    }
    // The line starts at the bottom left corner and ends at the top right one, joining the visible
    // points in slot order, which the rebuild has made density order.
    dc.moveTo(0, hc);
    for (int i = 0; i < pointCount; ++i) {
        // A reference, because the marker's new horizontal position has to be kept for later hit
        // tests.
        ControlPoint& point = points[i];
        if (!isInRange(point)) {
            continue;
        }
        // The inverse of the density mapping in placePoint: density 1250 in the range 1000 to 2000
        // lands on column 100 of 400. Zooming thus moves markers without changing any density.
        const int x = static_cast<int>(static_cast<double>(w) / (rangeEnd - rangeStart) *
                                       (point.density - rangeStart));
        point.markerRect.left = x - kMarkerHalf;
        point.markerRect.right = x + kMarkerHalf;
        dc.selectPen(kBlack, 1);
        dc.selectBrush(point.colour);
        const MarkerRect& r = point.markerRect;
        dc.rectangle(r.left, r.top, r.right, r.bottom);
        // Half a marker above its bottom is its vertical centre, so the line runs through the
        // centres.
        dc.lineTo(x, r.bottom - kMarkerHalf);
    }
    dc.lineTo(w, 0);
}

// Qt does not support exceptions leaving an event handler, so those derived from std::exception
// end here in the log and that paint stays incomplete.
void CTransferFunctionCtrl::paintEvent(QPaintEvent*) {
    try {
        OnPaint();
    } catch (const std::exception& e) {
        debugLog(std::string("[Tessaron|CTransferFunctionCtrl|OnPaint|Exception aufgetreten]: ") +
                 e.what());
    }
}

void CTransferFunctionCtrl::OnPaint() {
    QPainter painter(this);
    if (volume == nullptr) {
        // Nothing is drawn: the parent's background shows through.
        return;
    }
    const std::optional<DrawContext> memory = composePicture();
    if (memory) {
        // The finished image is copied in one call, so a half-drawn state does not reach the
        // widget.
        painter.drawImage(0, 0, memory->getImage());
    }
}

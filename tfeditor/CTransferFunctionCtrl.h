// The transfer-function editor control: up to 30 control points over the density histogram on a
// zoomable density axis. Every edit rebuilds the volume's transfer table and repaints at once.
#pragma once

#include <cstdint>
#include <optional>

#include <QWidget>

#include "ControlPoint.h"
#include "DrawContext.h"

class VolData;

// The control reads no input itself: it is transparent for mouse events, and the dialog that
// owns it converts positions into its client coordinates and calls the operations below.
// Client coordinates are those of the widget's rect(); its width and height drive the pixel
// mapping. Control points are designated by the address of their slot in the point array
// (getPoints()); after a rebuild, which sorts the array, a slot may hold another point.
class CTransferFunctionCtrl : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxPoints = 30;
    static constexpr int kMaxZoomLevels = 10;

    explicit CTransferFunctionCtrl(QWidget* parent = nullptr);
    ~CTransferFunctionCtrl() override;

    // All members back to their initial values, no volume; repaints only.
    void resetEditor();
    // The volume whose histogram is drawn and whose transfer table the edits rebuild (not owned);
    // repaints only.
    void setVolume(VolData& volume);

    int getRangeStart() const { return rangeStart; }
    int getRangeEnd() const { return rangeEnd; }
    bool isInRange(const ControlPoint& point) const;

    // The first used slot whose marker contains (x, y), right and bottom edges excluded; null
    // when there is none.
    ControlPoint* hitTest(int x, int y);

    // The point a left-button drag holds. While the button is down the dialog asks holdPoint at
    // every step: the first call that finds a point (at the press, or where the cursor first
    // passes over a marker) holds it, and from then on every call returns that point, wherever
    // the cursor is, however far it jumped since the last step; releasePoint at the button's
    // release ends the hold. The held point is followed through the rebuilds' sorting, and a
    // deleted point or a reset ends the hold.
    ControlPoint* holdPoint(int x, int y);
    ControlPoint* getHeldPoint();
    void releasePoint() { heldIndex = -1; }

    // Edits. Each ends with the rebuild of the transfer table and a synchronous repaint; without
    // a volume they change nothing.
    void addPoint(int x, int y, uint32_t colour);
    void movePoint(ControlPoint* point, int x, int y);
    void setPointColour(ControlPoint* point, uint32_t colour);
    void deletePoint(ControlPoint* point);

    // The zoom selection, in client x coordinates.
    void setSelectionStart(int x);
    void setSelectionEnd(int x);
    void zoomToSelection();
    void zoomOut();
    void resetView();

    // The whole editing state at once, as a settings file keeps it: the visible range, the
    // ranges saved by zoomLevel zoom steps and count points (density, colour, alpha). Each
    // point's marker is placed where a click at its density and opacity would put it. Clears
    // the selection; rebuilds and redraws. Without a volume it changes nothing.
    void restoreState(int start, int end, const int* savedStarts, const int* savedEnds,
                      int level, const ControlPoint* newPoints, int count);
    // The range saved by zoom step level (0 .. getZoomLevel() - 1).
    int getZoomStart(int level) const { return zoomStarts[level]; }
    int getZoomEnd(int level) const { return zoomEnds[level]; }

    // Read access for the dialog and for tests.
    const ControlPoint* getPoints() const { return points; }
    int getPointCount() const { return pointCount; }
    int getZoomLevel() const { return zoomLevel; }
    int getSelectionX0() const { return selectionX0; }
    int getSelectionX1() const { return selectionX1; }
    const VolData* getVolume() const { return volume; }

    // The picture of the control for its current client size, composed off-screen exactly as a
    // paint does (and, like a paint, refreshing the visible markers' horizontal positions).
    // Empty without a volume or for a client area without pixels.
    std::optional<DrawContext> composePicture();

    // The two drawing steps of a paint, on the off-screen context.
    void drawHistogram(DrawContext& dc, int left, int top, int right, int bottom);
    void drawCurve(DrawContext& dc);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VolData* volume = nullptr;
    int rangeStart = 0;
    int rangeEnd = 4095;
    int zoomStarts[kMaxZoomLevels] = {0};
    int zoomEnds[kMaxZoomLevels] = {4095};
    int zoomLevel = 0;
    int selectionX0 = -1;
    int selectionX1 = -1;
    ControlPoint points[kMaxPoints] = {};
    int pointCount = 0;
    // Slot of the held point, -1 when none is held.
    int heldIndex = -1;

    void OnPaint();
    // Places a point at client (x, y): marker, opacity and density. Returns false, leaving the
    // point as it was, when the client area has no pixels to map from.
    bool placePoint(ControlPoint& point, int x, int y);
    // Index of a used slot, or -1 when the address is not one.
    int slotIndex(const ControlPoint* point) const;
    void rebuild();
    void redraw();
};

// The trackbar over QSlider: range, position and line/page sizes; a new range moves the position
// into it. The owner (the object of the slider's parent) receives OnHScroll with code 5
// (TB_THUMBTRACK) and the position while the thumb is dragged, code 4 (TB_THUMBPOSITION) when it
// is let go, the line and page codes for steps, and TB_ENDTRACK after each of those.
// A trackbar with the TBS_TOOLTIPS style shows its position in a tool tip beside the thumb from
// the press on the thumb until its release, following the thumb while it is dragged.
#pragma once

#include "CWnd.h"

class QSlider;

class CSliderCtrl : public CWnd {
public:
    CSliderCtrl();
    ~CSliderCtrl() override;

    // A horizontal slider owned by this object, range 0 to 100 at position 0, as a new trackbar.
    bool create(unsigned style, const WinRect& rect, QWidget* parent, int id);
    // The slider widget of a new trackbar, with its notifications wired.
    static QSlider* createSliderWidget(QWidget* parent);

    int getPos() const;
    // TBM_SETPOS: a position outside the range is moved to the nearest end; no notification.
    void setPos(int position);
    int getRangeMin() const;
    int getRangeMax() const;
    // SetRange: the position moves into the new range; the page size becomes a fifth of it.
    void setRange(int minimum, int maximum, bool redraw = false);
    int getPageSize() const;
    int getLineSize() const;

    // The tool tip of a trackbar with TBS_TOOLTIPS while its thumb is held (null otherwise): a
    // small window above the thumb whose text (and window title) is the position.
    static QWidget* thumbTip(const QSlider* slider);

private:
    QSlider* slider() const;
};

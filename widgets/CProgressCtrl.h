// The progress bar over QProgressBar. A long operation reports on the user-interface thread,
// where no event loop runs until it ends, so the bar repaints itself: a position report repaints
// at once when the last repaint (or the range report that began the series) lies at least
// kRepaintInterval back, painting any other change of the window (the progress label's text)
// with it. An operation shorter than one interval repaints nothing; the event loop shows its
// end. As a ProgressSink it takes the range and position reports of loading and ray casting.
#pragma once

#include <QElapsedTimer>

#include "CWnd.h"
#include "ProgressSink.h"

class QProgressBar;

class CProgressCtrl : public CWnd, public ProgressSink {
public:
    CProgressCtrl();
    ~CProgressCtrl() override;

    // A bar owned by this object, range 0 to 100 at position 0.
    bool create(unsigned style, const WinRect& rect, QWidget* parent, int id);
    static QProgressBar* createProgressWidget(QWidget* parent);

    // PBM_SETRANGE: a range without extent shows an empty bar. Begins a series of reports.
    void setRange(int minimum, int maximum) override;
    // A repaint of a window with OpenGL content composes the whole window, about 10 ms of the
    // software renderer's and the X server's time, taken from a frame that is being cast; a
    // ray-cast frame reports every image row. A report within this interval after the last
    // repaint only stores the value, which the next repaint or the event loop shows. Four
    // repaints a second still show a long operation moving.
    static constexpr qint64 kRepaintInterval = 250;  // milliseconds

    // PBM_SETPOS: moved into the range; returns the previous position.
    int setPos(int position);
    int getPos() const;
    int getRangeMin() const;
    int getRangeMax() const;

    void setPosition(int position) override { setPos(position); }
    // A bar has no visible text; the text is kept as its window text.
    void setLabelText(const std::string& text) override { setWindowText(text); }

private:
    QProgressBar* bar() const;
    // The range as given: QProgressBar would turn an empty range into a busy animation.
    int rangeMin = 0;
    int rangeMax = 100;
    // Started at each immediate repaint.
    QElapsedTimer lastRepaint;
};

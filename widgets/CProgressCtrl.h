// The progress bar over QProgressBar. Range and position changes repaint the bar at once, so
// progress shows while the user-interface thread is busy in a long operation; position reports
// that follow each other closely repaint at most every kRepaintInterval. As a ProgressSink it
// takes the range and position reports of loading and ray casting.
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

    // PBM_SETRANGE: a range without extent shows an empty bar.
    void setRange(int minimum, int maximum) override;
    // A repaint of a window with OpenGL content composes the whole window, which takes 10 to
    // 20 ms with a software renderer; a ray-cast frame reports every image row. A position
    // report within this interval after the last repaint only stores the value, which the next
    // repaint or the event loop shows.
    static constexpr qint64 kRepaintInterval = 100;  // milliseconds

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

// Progress bar range and position with an immediate repaint.
#include "CProgressCtrl.h"

#include <QProgressBar>
#include <algorithm>

#include "GLContextKeeper.h"
#include "WinDefs.h"

CProgressCtrl::CProgressCtrl() = default;

CProgressCtrl::~CProgressCtrl() = default;

bool CProgressCtrl::create(unsigned style, const WinRect& rect, QWidget* parent, int id) {
    QProgressBar* widget = createProgressWidget(parent);
    attachNewControl(widget, style, rect, id);
    return true;
}

QProgressBar* CProgressCtrl::createProgressWidget(QWidget* parent) {
    auto* widget = new QProgressBar(parent);
    widget->setTextVisible(false);
    widget->setRange(0, 100);
    widget->setValue(0);
    return widget;
}

QProgressBar* CProgressCtrl::bar() const {
    return qobject_cast<QProgressBar*>(getSafeHwnd());
}

void CProgressCtrl::setRange(int minimum, int maximum) {
    QProgressBar* b = bar();
    if (b == nullptr) return;
    const GLContextKeeper keeper;
    rangeMin = minimum;
    rangeMax = std::max(minimum, maximum);
    // QProgressBar schedules its own paint for the event loop.
    b->setRange(rangeMin, rangeMax > rangeMin ? rangeMax : rangeMin + 1);
    b->setValue(std::clamp(b->value(), rangeMin, rangeMax));
    // A new range begins a series of reports: the first repaint comes one interval later.
    lastRepaint.start();
}

int CProgressCtrl::setPos(int position) {
    QProgressBar* b = bar();
    if (b == nullptr) return 0;
    const int previous = b->value();
    const GLContextKeeper keeper;
    const bool repaintNow = !lastRepaint.isValid() || lastRepaint.elapsed() >= kRepaintInterval;
    // QProgressBar repaints a visible change itself; the bar repaints once below instead, or
    // leaves the change to the next repaint.
    b->setUpdatesEnabled(false);
    // QProgressBar ignores values outside its range; the bar clamps them instead.
    b->setValue(std::clamp(position, rangeMin, rangeMax));
    b->setUpdatesEnabled(true);  // schedules a paint for the event loop
    if (repaintNow) {
        redrawWindow();
        lastRepaint.start();
    }
    return previous;
}

int CProgressCtrl::getPos() const {
    QProgressBar* b = bar();
    return b == nullptr ? 0 : b->value();
}

int CProgressCtrl::getRangeMin() const {
    return rangeMin;
}

int CProgressCtrl::getRangeMax() const {
    return rangeMax;
}

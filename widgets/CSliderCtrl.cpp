// Trackbar notifications from QSlider's signals; range and position through QSlider.
#include "CSliderCtrl.h"

#include <QAbstractSlider>
#include <QSlider>
#include <algorithm>

#include "WinDefs.h"

namespace {

// The object of the slider's parent hears of a scroll step; the slider's own object (if any)
// is passed as the sending control.
void notifyScroll(QSlider* slider, int code, int position) {
    CWnd* owner = CWnd::fromHandlePermanent(slider->parentWidget());
    if (owner == nullptr) return;
    owner->OnHScroll(code, position, CWnd::fromHandlePermanent(slider));
}

void applyPageSize(QSlider* slider) {
    slider->setPageStep(std::max(1, (slider->maximum() - slider->minimum()) / 5));
}

}  // namespace

CSliderCtrl::CSliderCtrl() = default;

CSliderCtrl::~CSliderCtrl() = default;

bool CSliderCtrl::create(unsigned style, const WinRect& rect, QWidget* parent, int id) {
    QSlider* widget = createSliderWidget(parent);
    attachNewControl(widget, style, rect, id);
    return true;
}

QSlider* CSliderCtrl::createSliderWidget(QWidget* parent) {
    auto* widget = new QSlider(Qt::Horizontal, parent);
    widget->setRange(0, 100);
    widget->setValue(0);
    widget->setSingleStep(1);
    applyPageSize(widget);
    widget->setTickPosition(QSlider::NoTicks);
    // sliderMoved comes only from a thumb drag; sliderPosition already holds the new place.
    QObject::connect(widget, &QSlider::sliderMoved, widget,
                     [widget](int position) { notifyScroll(widget, TB_THUMBTRACK, position); });
    QObject::connect(widget, &QSlider::sliderReleased, widget, [widget] {
        notifyScroll(widget, TB_THUMBPOSITION, widget->sliderPosition());
        notifyScroll(widget, TB_ENDTRACK, widget->sliderPosition());
    });
    // Steps by mouse or key; reported after the position moved (sliderPosition is updated
    // before actionTriggered is emitted, the value right after it).
    QObject::connect(widget, &QAbstractSlider::actionTriggered, widget, [widget](int action) {
        int code = -1;
        switch (action) {
            case QAbstractSlider::SliderSingleStepAdd:
                code = TB_LINEDOWN;
                break;
            case QAbstractSlider::SliderSingleStepSub:
                code = TB_LINEUP;
                break;
            case QAbstractSlider::SliderPageStepAdd:
                code = TB_PAGEDOWN;
                break;
            case QAbstractSlider::SliderPageStepSub:
                code = TB_PAGEUP;
                break;
            case QAbstractSlider::SliderToMinimum:
                code = TB_TOP;
                break;
            case QAbstractSlider::SliderToMaximum:
                code = TB_BOTTOM;
                break;
            default:
                return;  // SliderMove: reported by sliderMoved as TB_THUMBTRACK
        }
        const int position = widget->sliderPosition();
        widget->setValue(position);
        notifyScroll(widget, code, position);
        notifyScroll(widget, TB_ENDTRACK, position);
    });
    return widget;
}

QSlider* CSliderCtrl::slider() const {
    return qobject_cast<QSlider*>(getSafeHwnd());
}

int CSliderCtrl::getPos() const {
    QSlider* s = slider();
    return s == nullptr ? 0 : s->value();
}

void CSliderCtrl::setPos(int position) {
    QSlider* s = slider();
    if (s == nullptr) return;
    s->setValue(std::clamp(position, s->minimum(), s->maximum()));
}

int CSliderCtrl::getRangeMin() const {
    QSlider* s = slider();
    return s == nullptr ? 0 : s->minimum();
}

int CSliderCtrl::getRangeMax() const {
    QSlider* s = slider();
    return s == nullptr ? 0 : s->maximum();
}

void CSliderCtrl::setRange(int minimum, int maximum, bool redraw) {
    QSlider* s = slider();
    if (s == nullptr) return;
    // QSlider::setRange keeps minimum <= maximum and clamps the value into the range.
    s->setRange(minimum, maximum);
    applyPageSize(s);
    if (redraw) s->update();
}

int CSliderCtrl::getPageSize() const {
    QSlider* s = slider();
    return s == nullptr ? 0 : s->pageStep();
}

int CSliderCtrl::getLineSize() const {
    QSlider* s = slider();
    return s == nullptr ? 0 : s->singleStep();
}

// Trackbar notifications from QSlider's signals; range and position through QSlider.
#include "CSliderCtrl.h"

#include <QAbstractSlider>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>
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

const char* const kThumbTipName = "tessaronTrackbarTip";

// The thumb's rectangle in the slider's coordinates, as the style draws it.
QRect thumbRect(const QSlider* slider) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.upsideDown = slider->invertedAppearance();
    option.tickPosition = slider->tickPosition();
    option.subControls = QStyle::SC_SliderHandle;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle,
                                           slider);
}

// Shows the tool tip of a trackbar with TBS_TOOLTIPS at the thumb with the given position: a
// tool-tip window of the slider's own, centred above the thumb. Its window title carries the
// text too, so that the position can be read from outside the program.
void showThumbTip(QSlider* slider, int position) {
    if ((CWnd::getWindowStyle(slider) & TBS_TOOLTIPS) == 0) return;
    auto* tip = slider->findChild<QLabel*>(kThumbTipName, Qt::FindDirectChildrenOnly);
    if (tip == nullptr) {
        tip = new QLabel(slider, Qt::ToolTip | Qt::BypassGraphicsProxyWidget);
        tip->setObjectName(kThumbTipName);
        tip->setAttribute(Qt::WA_TransparentForMouseEvents);
        tip->setAttribute(Qt::WA_ShowWithoutActivating);
        tip->setFrameStyle(QFrame::Box | QFrame::Plain);
        tip->setMargin(2);
        tip->setAutoFillBackground(true);
        tip->setPalette(QToolTip::palette());
        tip->setFont(QToolTip::font());
    }
    const QString text = QString::number(position);
    tip->setText(text);
    tip->setWindowTitle(text);
    // Shown first: showing polishes the window, which may change its size.
    if (!tip->isVisible()) tip->show();
    tip->adjustSize();
    const QRect thumb = thumbRect(slider);
    const QSize size = tip->frameGeometry().size();  // move() places the frame
    const QPoint above(thumb.center().x() - size.width() / 2, thumb.top() - size.height() - 2);
    tip->move(slider->mapToGlobal(above));
}

void hideThumbTip(QSlider* slider) {
    if (auto* tip = slider->findChild<QLabel*>(kThumbTipName, Qt::FindDirectChildrenOnly)) {
        tip->hide();
    }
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
    // The tool tip appears when the thumb is pressed and follows it before the owner hears of
    // the move (a slice step may take a while).
    QObject::connect(widget, &QSlider::sliderPressed, widget,
                     [widget] { showThumbTip(widget, widget->sliderPosition()); });
    // sliderMoved comes only from a thumb drag; sliderPosition already holds the new place.
    QObject::connect(widget, &QSlider::sliderMoved, widget, [widget](int position) {
        showThumbTip(widget, position);
        notifyScroll(widget, TB_THUMBTRACK, position);
    });
    QObject::connect(widget, &QSlider::sliderReleased, widget, [widget] {
        hideThumbTip(widget);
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

QWidget* CSliderCtrl::thumbTip(const QSlider* slider) {
    auto* tip = slider->findChild<QLabel*>(kThumbTipName, Qt::FindDirectChildrenOnly);
    return tip != nullptr && tip->isVisible() ? tip : nullptr;
}

int CSliderCtrl::getLineSize() const {
    QSlider* s = slider();
    return s == nullptr ? 0 : s->singleStep();
}

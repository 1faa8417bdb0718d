// Real input for the settings panel's controls (see SettingsHelpers.h).
#include "SettingsHelpers.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <algorithm>
#include <cmath>

namespace settings {

namespace {

constexpr int kRampBase = 100;
constexpr int kRampSlope = 150;

QStyleOptionSlider styleOption(QSlider* slider) {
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
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    return option;
}

QRect subControl(QSlider* slider, QStyle::SubControl which) {
    const QStyleOptionSlider option = styleOption(slider);
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, which, slider);
}

// The mouse x at which a drag that grabbed the thumb at grabOffset puts it on value, as QSlider
// maps pixels to values (groove start, span = groove minus thumb length).
int mouseXFor(QSlider* slider, int value, int grabOffset) {
    const QRect groove = subControl(slider, QStyle::SC_SliderGroove);
    const QRect handle = subControl(slider, QStyle::SC_SliderHandle);
    const int span = groove.right() - handle.width() + 1 - groove.x();
    return groove.x() +
           QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), value, span) +
           grabOffset;
}

}  // namespace

std::vector<int16_t> rampSamples(int side) {
    std::vector<int16_t> samples(size_t(side) * side * side);
    size_t i = 0;
    for (int z = 0; z < side; ++z) {
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                samples[i++] = int16_t(std::min(4095, kRampBase + kRampSlope * (x + y + z)));
            }
        }
    }
    return samples;
}

int shownSliceIndex(const QImage& frame, int side) {
    if (frame.isNull()) return -1;
    // The square slice is stretched over the whole view; the filtering of the slice texture is
    // symmetric, so the middle of the view shows the density of the slice's middle, whose two
    // in-plane coordinates are (side - 1) / 2 each.
    const int x = frame.width() / 2;
    const int y = frame.height() / 2;
    int grey = 0;
    for (const QPoint p : {QPoint(x - 1, y - 1), QPoint(x, y - 1), QPoint(x - 1, y), QPoint(x, y)}) {
        const QRgb pixel = frame.pixel(p);
        if (qRed(pixel) != qGreen(pixel) || qGreen(pixel) != qBlue(pixel)) return -1;
        grey += qRed(pixel);
    }
    const double density = grey / 4.0 * 4095.0 / 255.0;
    const double index = (density - kRampBase) / kRampSlope - (side - 1);
    const long nearest = std::lround(index);
    // Neighbouring slices lie more than 9 grey levels apart; a grey between two is no slice.
    if (std::abs(index - double(nearest)) > 0.3 || nearest < 0 || nearest >= side) return -1;
    return int(nearest);
}

void dragThumb(QSlider* slider, const std::vector<int>& path,
               const std::function<void(int)>& afterMove) {
    const QRect handle = subControl(slider, QStyle::SC_SliderHandle);
    const QPoint grab = handle.center();
    const int grabOffset = grab.x() - handle.x();
    const int y = grab.y();
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, grab);
    QPoint last = grab;
    for (const int value : path) {
        last = QPoint(mouseXFor(slider, value, grabOffset), y);
        QTest::mouseMove(slider, last);
        if (afterMove) afterMove(value);
    }
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, last);
}

void dragThumbToEnd(QSlider* slider, bool toRight, const std::function<void()>& beforeRelease) {
    const QRect handle = subControl(slider, QStyle::SC_SliderHandle);
    const QPoint grab = handle.center();
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, grab);
    const QPoint middle((grab.x() + (toRight ? slider->width() : 0)) / 2, grab.y());
    const QPoint end(toRight ? slider->width() + 40 : -40, grab.y());
    QTest::mouseMove(slider, middle);
    QTest::mouseMove(slider, end);
    if (beforeRelease) beforeRelease();
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, end);
}

void clickBesideThumb(QSlider* slider) {
    const QRect handle = subControl(slider, QStyle::SC_SliderHandle);
    const QPoint beside(slider->width() - 3, handle.center().y());
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, beside);
}

bool chooseItem(QComboBox* combo, const QString& text) {
    const int index = combo->findText(text);
    if (index < 0) return false;
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* list = combo->view();
    if (!QTest::qWaitFor([list] { return list->isVisible(); }, 2000)) return false;
    // A release right after the list opened counts as the end of the opening click.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QRect item = list->visualRect(combo->model()->index(index, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
    if (!QTest::qWaitFor([list] { return !list->isVisible(); }, 2000)) return false;
    return combo->currentIndex() == index;
}

void click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier,
                      QPoint(std::min(8, button->width() / 2), button->height() / 2));
}

void pressKey(QWidget* widget, int key, bool shift) {
    QTest::keyClick(widget, Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
}

}  // namespace settings

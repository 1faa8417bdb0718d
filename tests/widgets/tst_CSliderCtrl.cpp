// Trackbars: a new range moves the position into it, positions are clamped, and a thumb drag
// reports code 5 per move and code 4 at the release while a click beside the thumb reports a
// page step only. A trackbar with the tool-tips style shows its position beside the thumb while
// the thumb is held, following it, and only then.
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <memory>

#include "CSliderCtrl.h"
#include "RecordingDialog.h"
#include "TestRegistry.h"
#include "WinDefs.h"

namespace {

// Puts a single trackbar on a dialog, drives its QSlider with mouse events at computed thumb
// positions and checks both the trackbar's state and the scroll reports the dialog collects in
// scrolls. CSliderCtrl is used for range and position, the QSlider behind it for geometry and
// input. The drag tests ask handleRect() where the thumb is, press at its centre and move by whole
// steps derived from the free travel. The style argument matters only to the tool-tip test; the
// others leave it at 0.
DialogTemplate oneTrackbar(unsigned style = 0) {
    DialogTemplate t;
    t.width = 200;
    t.height = 60;
    t.items = {RecordingDialog::item(ControlKind::Trackbar, 1006, "", 10, 10, 150, 14, style)};
    return t;
}

// Asks the slider's style for the thumb's rectangle, in the slider's own coordinates. The option
// is filled by hand because QSlider::initStyleOption() is protected. The result holds for the
// current position only, so it has to be fetched again after each move.
QRect handleRect(QSlider* slider) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.tickPosition = slider->tickPosition();
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle,
                                           slider);
}

}  // namespace

class TestSliderCtrl : public QObject {
    Q_OBJECT

private slots:
    void newRangeMovesPositionIntoIt_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("expected");
        QTest::newRow("below the new range") << 0 << 1 << 113 << 1;
        // 90 fits the initial range of 0 to 100 but not 1 to 50, so the new range pulls it down to
        // 50.
        QTest::newRow("above the new range") << 90 << 1 << 50 << 50;
        QTest::newRow("inside stays") << 40 << 1 << 50 << 40;
        QTest::newRow("one-value range") << 0 << 1 << 1 << 1;
    }

    void newRangeMovesPositionIntoIt() {
        QFETCH(int, position);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, expected);
        RecordingDialog dlg(oneTrackbar());
        dlg.create();
        auto* bar = dlg.getDlgItemAs<CSliderCtrl>(1006);
        QVERIFY(bar != nullptr);
        // A new trackbar: range 0 to 100 at 0.
        QCOMPARE(bar->getRangeMin(), 0);
        QCOMPARE(bar->getRangeMax(), 100);
        // The position is set while the initial range still applies, so that setRange() has
        // something to move.
        bar->setPos(position);
        bar->setRange(minimum, maximum, true);
        QCOMPARE(bar->getPos(), expected);
        QCOMPARE(bar->getRangeMin(), minimum);
        QCOMPARE(bar->getRangeMax(), maximum);
        // Setting range and position notifies nobody.
        QVERIFY(dlg.scrolls.empty());
    }

    void positionIsClamped() {
        RecordingDialog dlg(oneTrackbar());
        dlg.create();
        auto* bar = dlg.getDlgItemAs<CSliderCtrl>(1006);
        bar->setRange(1, 4095);
        bar->setPos(5000);
        QCOMPARE(bar->getPos(), 4095);
        bar->setPos(-7);
        QCOMPARE(bar->getPos(), 1);
    }

    void thumbDragReportsTrackThenPosition() {
        RecordingDialog dlg(oneTrackbar());
        dlg.create();
        auto* bar = dlg.getDlgItemAs<CSliderCtrl>(1006);
        bar->setRange(1, 10);
        auto* slider = static_cast<QSlider*>(bar->getSafeHwnd());
        const QPoint start = handleRect(slider).center();
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, start);
        // The range 1 to 10 has nine steps, spread over the width the thumb can travel. A slider
        // 200 wide with a thumb of 20 would give 180 / 9 = 20 pixels per position.
        const int step = (slider->width() - handleRect(slider).width()) / 9;
        for (int i = 1; i <= 3; ++i) {
            QTest::mouseMove(slider, start + QPoint(i * step, 0));
        }
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, start + QPoint(3 * step, 0));

        QVERIFY(dlg.scrolls.size() >= 3);
        const size_t n = dlg.scrolls.size();
        // The drag starts at 1, the lower end of the range, so the first report must already be
        // above it.
        int last = 1;
        // Covers all reports but the two made at the release. Writing i + 2 < n avoids subtracting
        // from an unsigned size, and the check for three reports above ensures at least one pass.
        for (size_t i = 0; i + 2 < n; ++i) {
            QCOMPARE(dlg.scrolls[i].code, TB_THUMBTRACK);
            QVERIFY(dlg.scrolls[i].position > last);
            last = dlg.scrolls[i].position;
            QCOMPARE(dlg.scrolls[i].bar, static_cast<CWnd*>(bar));
        }
        // The release first repeats the last tracked position with TB_THUMBPOSITION and then
        // closes the series with TB_ENDTRACK.
        QCOMPARE(dlg.scrolls[n - 2].code, TB_THUMBPOSITION);
        QCOMPARE(dlg.scrolls[n - 2].position, last);
        QCOMPARE(dlg.scrolls[n - 1].code, TB_ENDTRACK);
        QCOMPARE(bar->getPos(), last);
        // Three steps from 1 should reach 4; 3 is accepted because the step is cut to whole
        // pixels.
        QVERIFY(last >= 3);
    }

    void toolTipFollowsTheThumbWhileItIsDragged_data() {
        QTest::addColumn<unsigned>("style");
        QTest::addColumn<bool>("tips");
        // The two rows differ in TBS_TOOLTIPS alone. The parentheses are needed because << binds
        // more tightly than |.
        QTest::newRow("tool tips") << (TBS_TOOLTIPS | TBS_NOTICKS | TBS_BOTH) << true;
        QTest::newRow("no tool tips") << (TBS_NOTICKS | TBS_BOTH) << false;
    }

    void toolTipFollowsTheThumbWhileItIsDragged() {
        QFETCH(unsigned, style);
        QFETCH(bool, tips);
        RecordingDialog dlg(oneTrackbar(style));
        dlg.create();
        auto* bar = dlg.getDlgItemAs<CSliderCtrl>(1006);
        bar->setRange(1, 10);
        auto* slider = static_cast<QSlider*>(bar->getSafeHwnd());
        QVERIFY(CSliderCtrl::thumbTip(slider) == nullptr);
        const QPoint start = handleRect(slider).center();
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, start);
        const int step = (slider->width() - handleRect(slider).width()) / 9;
        int lastTipX = -100000;
        // Pass 0 checks the tip right after the press, before any move; passes 1 to 4 each drag
        // one step further.
        for (int i = 0; i <= 4; ++i) {
            if (i > 0) QTest::mouseMove(slider, start + QPoint(i * step, 0));
            QWidget* tip = CSliderCtrl::thumbTip(slider);
            // Without the style there must be no tip during the whole drag, and the placement
            // checks below have nothing to look at.
            if (!tips) {
                QVERIFY(tip == nullptr);
                continue;
            }
            QVERIFY2(tip != nullptr, qPrintable(QString("no tool tip at step %1").arg(i)));
            const QString text = QString::number(bar->getPos());
            QCOMPARE(static_cast<QLabel*>(tip)->text(), text);
            QCOMPARE(tip->windowTitle(), text);
            QVERIFY(tip->isWindow());
            // Centred above the thumb, a little clear of it.
            const QRect thumb(slider->mapToGlobal(handleRect(slider).topLeft()),
                              handleRect(slider).size());
            // The tip is a window of its own, so its frame is in screen coordinates, and the thumb
            // was mapped to the screen to match.
            const QRect placed = tip->frameGeometry();
            // One pixel of difference is allowed because center() yields whole pixels, which
            // cannot be exact for an even width.
            QVERIFY2(qAbs(placed.center().x() - thumb.center().x()) <= 1,
                     qPrintable(QString("tip at x %1, %2 wide; thumb at x %3, %4 wide")
                                    .arg(placed.x())
                                    .arg(placed.width())
                                    .arg(thumb.x())
                                    .arg(thumb.width())));
            QVERIFY(placed.bottom() < thumb.top());
            // Together with the check above, this keeps the tip's last row 1 to 4 pixels above the
            // thumb: for a thumb top at 100 it may lie at 96 to 99.
            QVERIFY(placed.bottom() >= thumb.top() - 4);
            if (i > 0) QVERIFY(placed.x() > lastTipX);
            lastTipX = placed.x();
        }
        QVERIFY(bar->getPos() >= 4);
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, start + QPoint(4 * step, 0));
        QVERIFY(CSliderCtrl::thumbTip(slider) == nullptr);
        // A click beside the thumb shows no tip.
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier,
                          QPoint(slider->width() - 3, slider->height() / 2));
        // Checked between press and release, because a tip is only to be expected while the button
        // is held.
        QVERIFY(CSliderCtrl::thumbTip(slider) == nullptr);
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier,
                            QPoint(slider->width() - 3, slider->height() / 2));
    }

    void clickBesideTheThumbIsAPageStep() {
        RecordingDialog dlg(oneTrackbar());
        dlg.create();
        auto* bar = dlg.getDlgItemAs<CSliderCtrl>(1006);
        bar->setRange(1, 101);
        auto* slider = static_cast<QSlider*>(bar->getSafeHwnd());
        // Three pixels from the right edge is far from the thumb, which stands at the left end at
        // position 1.
        const QPoint farRight(slider->width() - 3, slider->height() / 2);
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, farRight);
        // The range 1 to 101 spans 100 and gives a page of 20, so a single page step leads from 1
        // to 21.
        QCOMPARE(bar->getPageSize(), 20);
        QCOMPARE(bar->getPos(), 21);
        QVERIFY(!dlg.scrolls.empty());
        QCOMPARE(dlg.scrolls[0].code, TB_PAGEDOWN);
        QCOMPARE(dlg.scrolls[0].position, 21);
        // Further reports may follow the page step, so the list is not compared as a whole; it
        // only must not contain a thumb code.
        for (const auto& s : dlg.scrolls) {
            QVERIFY(s.code != TB_THUMBTRACK && s.code != TB_THUMBPOSITION);
        }
    }
};

TESSARON_REGISTER_TEST(CSliderCtrl, TestSliderCtrl);

#include "tst_CSliderCtrl.moc"

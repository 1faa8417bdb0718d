// The progress bar and its label repaint while no event loop runs (as during a long load), at
// most once per repaint interval and not within the first interval of an operation; the event
// loop shows the rest; the bar clamps its position.
#include <QEvent>
#include <QProgressBar>
#include <QTest>
#include <QThread>

#include "CProgressCtrl.h"
#include "CStatic.h"
#include "PaintCounter.h"
#include "RecordingDialog.h"
#include "TestRegistry.h"
#include "WinDefs.h"

namespace {

DialogTemplate progressControls() {
    DialogTemplate t;
    t.width = 200;
    t.height = 60;
    t.items = {
        RecordingDialog::item(ControlKind::ProgressBar, 1037, "", 10, 30, 131, 14, WS_BORDER),
        RecordingDialog::item(ControlKind::Static, 1039, "Progress", 10, 15, 127, 10),
    };
    return t;
}

// The bar and its label on a shown dialog, with their paints counted.
struct Controls {
    RecordingDialog dlg{progressControls()};
    CProgressCtrl* bar = nullptr;
    CStatic* label = nullptr;
    PaintCounter barPaints;
    PaintCounter labelPaints;

    Controls() {
        dlg.create();
        QCoreApplication::processEvents();
        bar = dlg.getDlgItemAs<CProgressCtrl>(1037);
        label = dlg.getDlgItemAs<CStatic>(1039);
        bar->getSafeHwnd()->installEventFilter(&barPaints);
        label->getSafeHwnd()->installEventFilter(&labelPaints);
    }
};

}  // namespace

class TestProgressCtrl : public QObject {
    Q_OBJECT

private slots:
    // A long operation runs no event loop: its reports must repaint on their own, but not more
    // than once per interval, and the label's new text is painted with the bar.
    void reportsRepaintWithoutTheEventLoop() {
        Controls c;
        CProgressCtrl* bar = c.bar;
        CStatic* label = c.label;
        const PaintCounter& barPaints = c.barPaints;
        const PaintCounter& labelPaints = c.labelPaints;

        ProgressSink* barSink = bar;
        ProgressSink* labelSink = label;
        QThread::msleep(CProgressCtrl::kRepaintInterval + 10);
        labelSink->setLabelText("Lade Daten");
        QCOMPARE(label->getWindowText(), std::string("Lade Daten"));
        barSink->setRange(0, 4);
        barSink->setPosition(0);
        // Within the first interval of the series nothing repaints: a short operation costs
        // no composition of the window.
        QCOMPARE(barPaints.paints, 0);
        QCOMPARE(labelPaints.paints, 0);
        for (int i = 1; i <= 4; ++i) {
            QThread::msleep(CProgressCtrl::kRepaintInterval + 10);
            const int before = barPaints.paints;
            barSink->setPosition(i);
            QVERIFY(barPaints.paints > before);
            QCOMPARE(bar->getPos(), i);
            // The first repaint of the series brings the label's new text along.
            QVERIFY(labelPaints.paints >= 1);
        }
        // A label ignores range and position reports.
        labelSink->setRange(0, 10);
        labelSink->setPosition(3);
        QCOMPARE(label->getWindowText(), std::string("Lade Daten"));
    }

    // Whatever the reports left unpainted, the event loop shows once the operation is over.
    void theEventLoopShowsTheLastReports() {
        Controls c;
        CProgressCtrl* bar = c.bar;
        CStatic* label = c.label;
        const PaintCounter& barPaints = c.barPaints;
        const PaintCounter& labelPaints = c.labelPaints;
        label->setLabelText("Generating image...");
        bar->setRange(0, 9);
        for (int i = 0; i < 10; ++i) bar->setPos(i);
        bar->setPos(0);
        label->setLabelText("Progress");
        QCOMPARE(barPaints.paints, 0);
        QCoreApplication::processEvents();
        QVERIFY(barPaints.paints >= 1);
        QVERIFY(labelPaints.paints >= 1);
        auto* widget = static_cast<QProgressBar*>(bar->getSafeHwnd());
        QCOMPARE(widget->value(), 0);
        QCOMPARE(widget->maximum(), 9);
        QCOMPARE(label->getWindowText(), std::string("Progress"));
    }

    // Reports in quick succession (a ray-cast frame reports every image row) store every
    // position but repaint once per interval; the last one shows when the event loop runs.
    void closeReportsRepaintOncePerInterval() {
        RecordingDialog dlg(progressControls());
        dlg.create();
        QCoreApplication::processEvents();
        auto* bar = dlg.getDlgItemAs<CProgressCtrl>(1037);
        auto* widget = static_cast<QProgressBar*>(bar->getSafeHwnd());
        PaintCounter barPaints;
        widget->installEventFilter(&barPaints);
        ProgressSink* barSink = bar;
        barSink->setRange(0, 99);
        QThread::msleep(CProgressCtrl::kRepaintInterval + 10);
        int paintsAtFirst = 0;
        for (int i = 0; i < 100; ++i) {
            barSink->setPosition(i);
            QCOMPARE(bar->getPos(), i);
            QCOMPARE(widget->value(), i);
            if (i == 0) paintsAtFirst = barPaints.paints;
        }
        QVERIFY(paintsAtFirst >= 1);
        // The loop takes far less than an interval: no repaint after the first report.
        QCOMPARE(barPaints.paints, paintsAtFirst);
        QVERIFY(widget->updatesEnabled());
        QCoreApplication::processEvents();
        QVERIFY(barPaints.paints > paintsAtFirst);
        // The interval over, the next report repaints at once again.
        QThread::msleep(CProgressCtrl::kRepaintInterval + 10);
        const int before = barPaints.paints;
        barSink->setPosition(0);
        QVERIFY(barPaints.paints > before);
    }

    void positionIsClampedToTheRange_data() {
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("expected");
        QTest::newRow("inside") << 0 << 255 << 100 << 100;
        QTest::newRow("above") << 0 << 10 << 20 << 10;
        QTest::newRow("below") << 5 << 10 << 0 << 5;
        QTest::newRow("empty range") << 3 << 3 << 7 << 3;
    }

    void positionIsClampedToTheRange() {
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, position);
        QFETCH(int, expected);
        RecordingDialog dlg(progressControls());
        dlg.create();
        auto* bar = dlg.getDlgItemAs<CProgressCtrl>(1037);
        bar->setRange(minimum, maximum);
        bar->setPos(position);
        QCOMPARE(bar->getPos(), expected);
        // Never Qt's busy indicator (a range of zero extent).
        auto* widget = static_cast<QProgressBar*>(bar->getSafeHwnd());
        QVERIFY(widget->maximum() > widget->minimum());
    }
};

TESSARON_REGISTER_TEST(CProgressCtrl, TestProgressCtrl);

#include "tst_CProgressCtrl.moc"

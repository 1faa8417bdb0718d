// The progress bar and its label repaint before the call returns (no event loop runs in between,
// as during a long load), the bar's position reports at most once per repaint interval, and the
// bar clamps its position.
#include <QEvent>
#include <QProgressBar>
#include <QTest>
#include <QThread>

#include "CProgressCtrl.h"
#include "CStatic.h"
#include "RecordingDialog.h"
#include "PaintCounter.h"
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

}  // namespace

class TestProgressCtrl : public QObject {
    Q_OBJECT

private slots:
    void reportsRepaintAtOnce() {
        RecordingDialog dlg(progressControls());
        dlg.create();
        QCoreApplication::processEvents();
        auto* bar = dlg.getDlgItemAs<CProgressCtrl>(1037);
        auto* label = dlg.getDlgItemAs<CStatic>(1039);
        PaintCounter barPaints;
        PaintCounter labelPaints;
        bar->getSafeHwnd()->installEventFilter(&barPaints);
        label->getSafeHwnd()->installEventFilter(&labelPaints);

        ProgressSink* barSink = bar;
        ProgressSink* labelSink = label;
        labelSink->setLabelText("Lade Daten");
        QCOMPARE(labelPaints.paints, 1);
        QCOMPARE(label->getWindowText(), std::string("Lade Daten"));
        barSink->setRange(0, 4);
        QVERIFY(barPaints.paints >= 1);
        for (int i = 1; i <= 4; ++i) {
            QThread::msleep(CProgressCtrl::kRepaintInterval + 10);
            const int before = barPaints.paints;
            barSink->setPosition(i);
            QVERIFY(barPaints.paints > before);
            QCOMPARE(bar->getPos(), i);
        }
        // A label ignores range and position reports.
        labelSink->setRange(0, 10);
        labelSink->setPosition(3);
        QCOMPARE(label->getWindowText(), std::string("Lade Daten"));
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

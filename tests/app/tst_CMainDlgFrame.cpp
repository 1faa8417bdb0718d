// The full-quality frame of the main dialog, cast on a thread of its own: "High Quality" reads
// "Abbrechen" while it runs and stops it, as Escape does, keeping the picture shown before and
// resetting the progress display; the panel and the open command are locked meanwhile, the
// progress display keeps repainting, a close request shows the exit question at once, and slice
// keys and editor clicks made meanwhile are applied, in order, once the frame has ended.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QTest>
#include <memory>

#include "CMainDlg.h"
#include "MainDlgFixture.h"
#include "RayCaster.h"
#include "SettingsHelpers.h"
#include "TestRegistry.h"

namespace {

constexpr int kSide = 12;
constexpr int kHighQuality = 1022;
constexpr int kComposite = 1026;
constexpr int kMaxIntensity = 1025;
constexpr int kFirstHit = 1023;
constexpr int kTrilinear = 1027;
constexpr int kHitValue = 1024;
constexpr int kStepSize = 1035;
constexpr int kImageSize = 1036;
constexpr int kProgressBar = 1037;
constexpr int kProgressLabel = 1039;
constexpr int kRadioXY = 1012;
constexpr int kRadioYZ = 1013;

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

class TestMainDlgFrame : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MainDlgFixture> fixture;

    CMainDlg& dlg() { return fixture->dlg(); }
    QWidget* widget(int id) { return fixture->widget(id); }
    QAbstractButton* button(int id) { return qobject_cast<QAbstractButton*>(widget(id)); }
    QComboBox* combo(int id) { return qobject_cast<QComboBox*>(widget(id)); }
    QAbstractButton* renderingTitle() {
        return qobject_cast<QAbstractButton*>(
            dlg().getRenderingGroup().getTitleBox().getSafeHwnd());
    }
    QString progressText() { return qobject_cast<QLabel*>(widget(kProgressLabel))->text(); }
    int progressValue() { return qobject_cast<QProgressBar*>(widget(kProgressBar))->value(); }
    QAction* openAction() {
        for (QAction* top : dlg().getMenuBar()->actions()) {
            if (top->menu() == nullptr) continue;
            for (QAction* action : top->menu()->actions()) {
                if (action->text() == QStringLiteral("&Öffnen...")) return action;
            }
        }
        return nullptr;
    }
    QWidget* keyTarget() {
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr && fixture->frame()->isAncestorOf(focus) ? focus
                                                                         : fixture->client();
    }

    // "2048" and "0.01" selected (the choice through the dropped list is tested with the panel).
    void chooseLongest() {
        combo(kImageSize)->setCurrentIndex(combo(kImageSize)->findText(QStringLiteral("2048")));
        combo(kStepSize)->setCurrentIndex(combo(kStepSize)->findText(QStringLiteral("0.01")));
    }

    // The ray-cast display with a preview, then a long full-quality frame started (2048 x 2048
    // at step 0.01, maximum intensity): returns once it runs.
    bool startLongFrame() {
        settings::click(renderingTitle());
        fixture->runIdle();
        chooseLongest();
        // Maximum intensity: every ray marches through the whole volume.
        settings::click(button(kMaxIntensity));
        settings::click(button(kHighQuality));
        return QTest::qWaitFor([this] { return dlg().isFrameRunning(); }, 10000);
    }

private slots:
    void init() {
        fixture = std::make_unique<MainDlgFixture>();
        QVERIFY(fixture->isReady());
        QVERIFY(dlg().openFile(
            fixture->writeVolume("ramp.dat", kSide, kSide, kSide, settings::rampSamples(kSide))));
        fixture->runIdle();
    }
    void cleanup() { fixture.reset(); }

    void frameCanBeStopped_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("Abbrechen") << false;
    }

    void frameCanBeStopped() {
        QFETCH(bool, escape);
        settings::click(renderingTitle());
        fixture->runIdle();
        const QImage before = fixture->viewFrame();
        QVERIFY(MainDlgFixture::countNonBlack(before) > 0);
        const bool trilinearEnabled = widget(kTrilinear)->isEnabled();
        QVERIFY(trilinearEnabled);
        QWidget* slicesTitle = dlg().getSlicesGroup().getTitleBox().getSafeHwnd();
        QVERIFY(slicesTitle->isEnabled());

        chooseLongest();
        QCOMPARE(combo(kImageSize)->currentText(), QStringLiteral("2048"));
        settings::click(button(kMaxIntensity));
        PaintCounter barPaints;
        widget(kProgressBar)->installEventFilter(&barPaints);
        settings::click(button(kHighQuality));
        QVERIFY(QTest::qWaitFor([this] { return dlg().isFrameRunning(); }, 10000));

        // While the frame is cast: the button stops it, the panel and the open command are
        // locked, and the progress display keeps going on this thread.
        QCOMPARE(button(kHighQuality)->text(), QStringLiteral("Abbrechen"));
        QVERIFY(button(kHighQuality)->isEnabled());
        for (int id :
             {kFirstHit, kComposite, kTrilinear, kHitValue, kStepSize, kImageSize, kRadioXY}) {
            QVERIFY2(!widget(id)->isEnabled(), qPrintable(QString::number(id)));
        }
        QVERIFY(!renderingTitle()->isEnabled());
        QVERIFY(!slicesTitle->isEnabled());
        QVERIFY(openAction() != nullptr && !openAction()->isEnabled());
        QVERIFY(QTest::qWaitFor([this] { return progressValue() > 0; }, 30000));
        QCOMPARE(progressText(), QStringLiteral("Generating image..."));
        // The bar repaints a few times a second while the frame goes on.
        QVERIFY(QTest::qWaitFor([&barPaints] { return barPaints.paints > 0; }, 10000));
        QVERIFY(dlg().isFrameRunning());

        QElapsedTimer clock;
        clock.start();
        if (escape) {
            settings::pressKey(keyTarget(), Qt::Key_Escape);
        } else {
            settings::click(button(kHighQuality));
        }
        QVERIFY(QTest::qWaitFor([this] { return !dlg().isFrameRunning(); }, 10000));
        qInfo("stopped after %lld ms, cancelled %d", static_cast<long long>(clock.elapsed()),
              int(RayCaster::instance()->wasCancelled()));
        QVERIFY(RayCaster::instance()->wasCancelled());
        fixture->runIdle();
        widget(kProgressBar)->removeEventFilter(&barPaints);

        QCOMPARE(button(kHighQuality)->text(), QStringLiteral("High Quality"));
        QCOMPARE(progressText(), QStringLiteral("Progress"));
        QCOMPARE(progressValue(), 0);
        QCOMPARE(fixture->viewFrame(), before);
        // Every control as it was before the frame.
        QCOMPARE(widget(kTrilinear)->isEnabled(), trilinearEnabled);
        QVERIFY(widget(kComposite)->isEnabled());
        QVERIFY(renderingTitle()->isEnabled());
        QVERIFY(slicesTitle->isEnabled());
        QVERIFY(!widget(kRadioXY)->isEnabled());  // governed by the unchecked "Slices"
        QVERIFY(openAction()->isEnabled());
        QCOMPARE(combo(kImageSize)->currentText(), QStringLiteral("2048"));
    }

    // A close request while the frame is cast gets its question at once; No lets the frame go
    // on, and a later stop still works.
    void closeRequestDuringTheFrame() {
        QVERIFY(startLongFrame());
        MessageBoxSeen question;
        bool runningWhileAsked = false;
        question.whileShown = [this, &runningWhileAsked] {
            runningWhileAsked = dlg().isFrameRunning();
        };
        MainDlgFixture::answerNextMessageBox(QStringLiteral("&Nein"), &question);
        fixture->frame()->close();
        QVERIFY(question.shown);
        QCOMPARE(question.text, QStringLiteral("Wollen Sie wirklich beenden?"));
        QVERIFY(runningWhileAsked);
        QVERIFY(!dlg().isEnded());
        QVERIFY(dlg().getOpenGLWnd().isDrawingEnabled());
        if (dlg().isFrameRunning()) settings::click(button(kHighQuality));
        QVERIFY(QTest::qWaitFor([this] { return !dlg().isFrameRunning(); }, 10000));
        fixture->runIdle();
        QCOMPARE(button(kHighQuality)->text(), QStringLiteral("High Quality"));
    }

    // Yes during the frame ends the program without waiting for the frame.
    void exitDuringTheFrame() {
        QVERIFY(startLongFrame());
        MessageBoxSeen question;
        MainDlgFixture::answerNextMessageBox(QStringLiteral("&Ja"), &question);
        QElapsedTimer clock;
        clock.start();
        fixture->triggerMenu(QStringLiteral("&Beenden..."));
        QVERIFY(question.shown);
        QVERIFY(dlg().isEnded());
        QVERIFY(!dlg().isFrameRunning());
        QVERIFY(clock.elapsed() < 10000);
    }

    // Slice keys pressed while the frame is cast wait for its end and are then applied in order;
    // nothing reaches the ray caster or the view meanwhile.
    void keysDuringTheFrameWaitForItsEnd() {
        QVERIFY(startLongFrame());
        settings::pressKey(keyTarget(), Qt::Key_Y);
        settings::pressKey(keyTarget(), Qt::Key_Y);
        settings::pressKey(keyTarget(), Qt::Key_Y, true);
        QCoreApplication::processEvents();
        QVERIFY(dlg().isFrameRunning());
        QVERIFY(button(kRadioXY)->isChecked());
        QVERIFY(!button(kRadioYZ)->isChecked());
        QCOMPARE(dlg().getOpenGLWnd().getViewRenderer().getSliceAxis(), 1);

        settings::pressKey(keyTarget(), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([this] { return !dlg().isFrameRunning(); }, 10000));
        fixture->runIdle();
        // Y, Y, Shift+Y: the YZ plane, from position 1 to 3 and back to 2.
        QVERIFY(button(kRadioYZ)->isChecked());
        QCOMPARE(dlg().getOpenGLWnd().getViewRenderer().getSliceAxis(), 2);
        QCOMPARE(dlg().getOpenGLWnd().getViewRenderer().getSliceIndex(), 1);
    }
};

TESSARON_REGISTER_TEST(CMainDlgFrame, TestMainDlgFrame);

#include "tst_CMainDlgFrame.moc"

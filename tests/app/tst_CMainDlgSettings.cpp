// The settings panel of the main dialog on an X display, driven through its real controls:
// slice thumbs followed while they are dragged, the X/Y/Z keys with and without Shift, the hit
// value taken only when its thumb is let go, "High Quality" sending the chosen size, step and
// mode, previews after drags, the two displays, progress of a full-quality frame, and every
// other key press swallowed. What the view shows is read from its frame.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QOpenGLWidget>
#include <QProcess>
#include <QProgressBar>
#include <QSlider>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <vector>

#include "CMainDlg.h"
#include "MainDlgFixture.h"
#include "RayCaster.h"
#include "SettingsHelpers.h"
#include "TestRegistry.h"
#include "WinDefs.h"

namespace {

constexpr int kSide = 12;

// Control ids of the panel.
constexpr int kTrackbarXY = 1006;
constexpr int kTrackbarYZ = 1010;
constexpr int kTrackbarXZ = 1011;
constexpr int kRadioXY = 1012;
constexpr int kRadioYZ = 1013;
constexpr int kRadioXZ = 1014;
constexpr int kHighQuality = 1022;
constexpr int kFirstHit = 1023;
constexpr int kHitValue = 1024;
constexpr int kMaxIntensity = 1025;
constexpr int kComposite = 1026;
constexpr int kTrilinear = 1027;
constexpr int kUseLight = 1028;
constexpr int kStepSize = 1035;
constexpr int kImageSize = 1036;
constexpr int kProgressBar = 1037;
constexpr int kProgressLabel = 1039;

int trackbarOfAxis(int axis) {
    return axis == 1 ? kTrackbarXY : axis == 2 ? kTrackbarYZ : kTrackbarXZ;
}

int radioOfAxis(int axis) {
    return axis == 1 ? kRadioXY : axis == 2 ? kRadioYZ : kRadioXZ;
}

// Records every position the progress bar takes and every paint of the bar, each with the
// thread it happened on and the label's text at that moment.
class ProgressRecorder : public QObject {
public:
    ProgressRecorder(QProgressBar* bar, QLabel* label) : bar(bar), label(label) {
        bar->installEventFilter(this);
        connect(bar, &QProgressBar::valueChanged, this, [this](int value) {
            positions.push_back(value);
            positionLabels << this->label->text();
            allOnUiThread = allOnUiThread && QThread::currentThread() == qApp->thread();
        });
    }
    ~ProgressRecorder() override { bar->removeEventFilter(this); }

    std::vector<int> positions;
    QStringList positionLabels;
    std::vector<int> paintedPositions;
    // How many positions had been reported when each paint happened.
    std::vector<size_t> paintedAfter;
    QStringList paintedLabels;
    bool allOnUiThread = true;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == bar && event->type() == QEvent::Paint) {
            paintedPositions.push_back(bar->value());
            paintedAfter.push_back(positions.size());
            paintedLabels << label->text();
            allOnUiThread = allOnUiThread && QThread::currentThread() == qApp->thread();
        }
        return false;
    }

private:
    QProgressBar* bar;
    QLabel* label;
};

}  // namespace

class TestMainDlgSettings : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MainDlgFixture> fixture;

    CMainDlg& dlg() { return fixture->dlg(); }
    QSlider* slider(int id) { return qobject_cast<QSlider*>(fixture->widget(id)); }
    QComboBox* combo(int id) { return qobject_cast<QComboBox*>(fixture->widget(id)); }
    QAbstractButton* button(int id) { return qobject_cast<QAbstractButton*>(fixture->widget(id)); }
    QAbstractButton* title(CCheckableGroupBox& box) {
        return qobject_cast<QAbstractButton*>(box.getTitleBox().getSafeHwnd());
    }
    ViewRenderer& renderer() { return dlg().getOpenGLWnd().getViewRenderer(); }
    int shownSlice() { return settings::shownSliceIndex(fixture->viewFrame(), kSide); }
    // Key presses go where the keyboard sends them: the widget with the focus.
    QWidget* keyTarget() {
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr && fixture->frame()->isAncestorOf(focus) ? focus
                                                                         : fixture->client();
    }
    void pressKeys(const QString& keys) {
        // Lower case: the plain key; upper case: with Shift.
        for (const QChar c : keys) {
            settings::pressKey(keyTarget(), Qt::Key_A + (c.toUpper().unicode() - 'A'), c.isUpper());
            fixture->runIdle();
        }
    }
    // Switches to the ray-cast display by clicking the "Rendering" title and waits for the
    // preview.
    void showRendering() {
        settings::click(title(dlg().getRenderingGroup()));
        fixture->runIdle();
    }

private slots:
    void init() {
        fixture = std::make_unique<MainDlgFixture>();
        QVERIFY(fixture->isReady());
        const std::string path =
            fixture->writeVolume("ramp.dat", kSide, kSide, kSide, settings::rampSamples(kSide));
        QVERIFY(dlg().openFile(path));
        fixture->runIdle();
        QCOMPARE(shownSlice(), 0);
    }

    void cleanup() { fixture.reset(); }

    // Each move of a slice thumb shows its slice while the button is still down.
    void sliceThumbDragShowsEverySlice_data() {
        QTest::addColumn<int>("axis");
        QTest::newRow("XY") << 1;
        QTest::newRow("YZ") << 2;
        QTest::newRow("XZ") << 3;
    }

    void sliceThumbDragShowsEverySlice() {
        QFETCH(int, axis);
        settings::click(button(radioOfAxis(axis)));
        fixture->runIdle();
        QVERIFY(fixture->widget(trackbarOfAxis(axis))->isEnabled());
        QCOMPARE(renderer().getSliceAxis(), axis);

        std::vector<int> shown;
        settings::dragThumb(slider(trackbarOfAxis(axis)), {2, 3, 4, 5, 6, 7, 8, 9, 10}, [&](int) {
            fixture->runIdle();
            shown.push_back(shownSlice());
        });
        QCOMPARE(shown, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
        QCOMPARE(renderer().getSliceAxis(), axis);
        QCOMPARE(renderer().getSliceIndex(), 9);
        fixture->runIdle();
        QCOMPARE(shownSlice(), 9);
    }

    // X, Y and Z select their plane and step one slice (Shift: back), stopping at either end.
    void keysStepThroughSlices_data() {
        QTest::addColumn<int>("startAxis");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("axis");
        QTest::addColumn<int>("position");
        QTest::newRow("Shift+Z at 1 checks XY and stays") << 2 << "Z" << 1 << 1;
        QTest::newRow("Y three times") << 1 << "yyy" << 2 << 4;
        QTest::newRow("X twice, Shift+X once") << 1 << "xxX" << 3 << 2;
        QTest::newRow("Z stops at dimZ") << 1 << QString(kSide + 2, QLatin1Char('z')) << 1 << kSide;
        QTest::newRow("Y to 3, then X, then Y again") << 1 << "yyxy" << 2 << 4;
    }

    void keysStepThroughSlices() {
        QFETCH(int, startAxis);
        QFETCH(QString, keys);
        QFETCH(int, axis);
        QFETCH(int, position);
        settings::click(button(radioOfAxis(startAxis)));
        fixture->runIdle();
        pressKeys(keys);

        for (const int other : {1, 2, 3}) {
            QCOMPARE(button(radioOfAxis(other))->isChecked(), other == axis);
            QCOMPARE(fixture->widget(trackbarOfAxis(other))->isEnabled(), other == axis);
        }
        QCOMPARE(slider(trackbarOfAxis(axis))->value(), position);
        QCOMPARE(renderer().getSliceAxis(), axis);
        QCOMPARE(renderer().getSliceIndex(), position - 1);
        QCOMPARE(shownSlice(), position - 1);
    }

    // A key held down repeats: every repeated press steps once more.
    void heldKeyRepeats() {
        QWidget* target = keyTarget();
        QTest::simulateEvent(target, true, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"), false);
        fixture->runIdle();
        for (int i = 0; i < 4; ++i) {
            QTest::simulateEvent(target, true, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"),
                                 true);
            fixture->runIdle();
        }
        QTest::simulateEvent(target, false, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"), false);
        QCOMPARE(slider(kTrackbarXY)->value(), 6);
        QCOMPARE(shownSlice(), 5);
    }

    // Enter, Escape and every other key reach no control and no default dialog handling.
    void otherKeysDoNothing_data() {
        QTest::addColumn<int>("focus");
        QTest::addColumn<int>("key");
        QTest::newRow("Enter on High Quality") << kHighQuality << int(Qt::Key_Return);
        QTest::newRow("Space on High Quality") << kHighQuality << int(Qt::Key_Space);
        QTest::newRow("Escape") << kHighQuality << int(Qt::Key_Escape);
        QTest::newRow("Tab") << kImageSize << int(Qt::Key_Tab);
        QTest::newRow("typing 2 into Img Size") << kImageSize << int(Qt::Key_2);
        QTest::newRow("Down in Step Size") << kStepSize << int(Qt::Key_Down);
        QTest::newRow("Right on the Hitvalue thumb") << kHitValue << int(Qt::Key_Right);
        QTest::newRow("End on the Hitvalue thumb") << kHitValue << int(Qt::Key_End);
        QTest::newRow("Space on Use Light") << kUseLight << int(Qt::Key_Space);
        QTest::newRow("F1") << kHighQuality << int(Qt::Key_F1);
    }

    void otherKeysDoNothing() {
        QFETCH(int, focus);
        QFETCH(int, key);
        showRendering();
        QWidget* target = fixture->widget(focus);
        fixture->frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fixture->frame()));
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        const QImage before = fixture->viewFrame();

        QTest::keyClick(target, Qt::Key(key));
        fixture->runIdle();

        QVERIFY(!dlg().isEnded());
        QVERIFY(fixture->frame()->isVisible());
        QVERIFY(target->hasFocus());
        QCOMPARE(combo(kImageSize)->currentText(), QStringLiteral("256"));
        QCOMPARE(combo(kStepSize)->currentText(), QStringLiteral("1.0"));
        QCOMPARE(slider(kHitValue)->value(), 2047);
        QVERIFY(!button(kUseLight)->isChecked());
        QVERIFY(!renderer().getRedrawPending());
        QCOMPARE(RayCaster::instance()->getImageWidth(), 128);
        QCOMPARE(fixture->viewFrame(), before);
    }

    // The hit value is the thumb's position minus one, taken when the thumb is let go.
    void hitValueTakenOnRelease_data() {
        QTest::addColumn<bool>("toRight");
        QTest::addColumn<int>("position");
        QTest::newRow("let go at 4095") << true << 4095;
        QTest::newRow("let go at 1") << false << 1;
    }

    void hitValueTakenOnRelease() {
        QFETCH(bool, toRight);
        QFETCH(int, position);
        showRendering();
        QCOMPARE(RayCaster::instance()->getHitValue(), 2047);
        const QImage before = fixture->viewFrame();
        settings::dragThumbToEnd(slider(kHitValue), toRight, [&] {
            QCOMPARE(slider(kHitValue)->sliderPosition(), position);
            QCOMPARE(RayCaster::instance()->getHitValue(), 2047);
        });
        QCOMPARE(slider(kHitValue)->value(), position);
        QCOMPARE(RayCaster::instance()->getHitValue(), position - 1);
        // No redraw: the next frame uses the new value.
        QVERIFY(!renderer().getRedrawPending());
        fixture->runIdle();
        QCOMPARE(fixture->viewFrame(), before);
    }

    void clickBesideHitValueThumbKeepsHitValue() {
        showRendering();
        settings::clickBesideThumb(slider(kHitValue));
        fixture->runIdle();
        QVERIFY(slider(kHitValue)->value() > 2047);
        QCOMPARE(RayCaster::instance()->getHitValue(), 2047);
    }

    // A slice key in the ray-cast display enables its slice trackbar; letting go of that
    // trackbar's thumb there is no hit value.
    void sliceThumbInRayCastDisplayIsNoHitValue() {
        showRendering();
        pressKeys("x");
        QVERIFY(fixture->widget(kTrackbarXZ)->isEnabled());
        QCOMPARE(renderer().getSliceAxis(), 3);
        QCOMPARE(renderer().getSliceIndex(), 1);
        settings::dragThumb(slider(kTrackbarXZ), {4, 6});
        QCOMPARE(slider(kTrackbarXZ)->value(), 6);
        QCOMPARE(RayCaster::instance()->getHitValue(), 2047);
        // The drag is not followed in the ray-cast display.
        QCOMPARE(renderer().getSliceIndex(), 1);
    }

    // "Rendering" shows a 128 x 128 preview at step 10; "High Quality" sends size, mode and step
    // and the next paint casts the full-quality frame.
    void renderingShowsPreviewThenHighQuality() {
        const QImage slice = fixture->viewFrame();
        showRendering();
        RayCaster* caster = RayCaster::instance();
        QVERIFY(renderer().getRayCastEnabled());
        QVERIFY(!renderer().getShowSlices());
        QVERIFY(dlg().getOpenGLWnd().isRotationEnabled());
        QCOMPARE(caster->getImageWidth(), 128);
        QCOMPARE(caster->getImageHeight(), 128);
        QCOMPARE(caster->getStepSize(), 10.0f);
        const QImage preview = fixture->viewFrame();
        QVERIFY(MainDlgFixture::countNonBlack(preview) > 0);
        QVERIFY(preview != slice);

        settings::click(button(kHighQuality));
        QVERIFY(renderer().getHighQuality());
        fixture->runIdle();
        QCOMPARE(caster->getImageWidth(), 256);
        QCOMPARE(caster->getImageHeight(), 256);
        QCOMPARE(caster->getStepSize(), 1.0f);
        QCOMPARE(caster->getMode(), 1);
        const QImage full = fixture->viewFrame();
        QVERIFY(MainDlgFixture::countNonBlack(full) > 0);
        QVERIFY(full != preview);
    }

    // The largest choices reach the ray caster as they are; the frame itself is not cast here
    // (the slice display takes the request).
    void highQualitySendsTheChosenSettings_data() {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("n");
        QTest::addColumn<float>("s");
        QTest::newRow("2048, 0.01, Composite") << "2048"
                                               << "0.01" << kComposite << 2048 << 0.01f;
        QTest::newRow("64, 8.0, Max Intensity") << "64"
                                                << "8.0" << kMaxIntensity << 64 << 8.0f;
        QTest::newRow("512, 0.25, First Hit") << "512"
                                              << "0.25" << kFirstHit << 512 << 0.25f;
    }

    void highQualitySendsTheChosenSettings() {
        QFETCH(QString, size);
        QFETCH(QString, step);
        QFETCH(int, mode);
        QFETCH(int, n);
        QFETCH(float, s);
        showRendering();
        QVERIFY(settings::chooseItem(combo(kImageSize), size));
        QVERIFY(settings::chooseItem(combo(kStepSize), step));
        settings::click(button(mode));
        fixture->runIdle();

        settings::click(button(kHighQuality));
        RayCaster* caster = RayCaster::instance();
        QCOMPARE(caster->getImageWidth(), n);
        QCOMPARE(caster->getImageHeight(), n);
        QCOMPARE(caster->getStepSize(), s);
        QCOMPARE(caster->getMode(), mode == kFirstHit ? 1 : mode == kMaxIntensity ? 2 : 3);
        QVERIFY(renderer().getHighQuality());

        // Back to the slices before the paint: the request redraws the slice only.
        settings::click(title(dlg().getSlicesGroup()));
        fixture->runIdle();
        QCOMPARE(shownSlice(), 0);
        QCOMPARE(caster->getImageWidth(), n);
        QCOMPARE(caster->getStepSize(), s);
    }

    // The step-size texts are read the same under a desktop locale that writes decimal commas.
    void stepSizeReadUnderGermanLocale() {
        const QString localeDir = fixture->dirPath() + QStringLiteral("/locale");
        QDir().mkpath(localeDir);
        const int made = QProcess::execute(
            QStringLiteral("localedef"),
            {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
             QStringLiteral("UTF-8"), localeDir + QStringLiteral("/de_DE.UTF-8")});
        if (made != 0) QSKIP("localedef cannot make the de_DE locale here");
        qputenv("LOCPATH", localeDir.toLocal8Bit());
        QVERIFY(std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr);
        QCOMPARE(std::atof("0.25"), 0.0);  // the C library now stops at the point
        showRendering();
        QVERIFY(settings::chooseItem(combo(kStepSize), QStringLiteral("0.25")));
        settings::click(button(kHighQuality));
        const float step = RayCaster::instance()->getStepSize();
        std::setlocale(LC_NUMERIC, "C");
        qunsetenv("LOCPATH");
        QCOMPARE(step, 0.25f);
        settings::click(title(dlg().getSlicesGroup()));
        fixture->runIdle();
    }

    // A drag in the view previews in first-hit mode at 128 x 128 and step 10; the next "High
    // Quality" sends the chosen settings again.
    void dragPreviewsThenHighQualityRestores() {
        showRendering();
        QVERIFY(settings::chooseItem(combo(kImageSize), QStringLiteral("64")));
        QVERIFY(settings::chooseItem(combo(kStepSize), QStringLiteral("0.50")));
        settings::click(button(kComposite));
        settings::click(button(kHighQuality));
        fixture->runIdle();
        RayCaster* caster = RayCaster::instance();
        QCOMPARE(caster->getImageWidth(), 64);
        QCOMPARE(caster->getMode(), 3);
        const QImage full = fixture->viewFrame();

        QWidget* view = dlg().getOpenGLWnd().getGLWidget();
        const QPoint start = view->rect().center();
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseMove(view, start + QPoint(30, 10));
        QVERIFY(renderer().getRedrawPending());
        QVERIFY(!renderer().getHighQuality());
        fixture->runIdle();
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, start + QPoint(30, 10));
        QCOMPARE(caster->getMode(), 1);
        QCOMPARE(caster->getImageWidth(), 128);
        QCOMPARE(caster->getImageHeight(), 128);
        QCOMPARE(caster->getStepSize(), 10.0f);
        const QImage preview = fixture->viewFrame();
        QVERIFY(preview != full);
        // The controls still show the choice.
        QVERIFY(button(kComposite)->isChecked());

        settings::click(button(kHighQuality));
        QCOMPARE(caster->getMode(), 3);
        QCOMPARE(caster->getImageWidth(), 64);
        QCOMPARE(caster->getStepSize(), 0.5f);
        fixture->runIdle();
        QCOMPARE(caster->getImageWidth(), 64);
        QVERIFY(fixture->viewFrame() != preview);
    }

    // Mode, filter and light go to the ray caster at once but draw nothing; the next frame
    // uses them.
    void settingsDrawNothingUntilTheNextFrame_data() {
        QTest::addColumn<int>("control");
        QTest::newRow("Max Intensity") << kMaxIntensity;
        QTest::newRow("Composite") << kComposite;
        QTest::newRow("Trilinear Filter") << kTrilinear;
        QTest::newRow("Use Light") << kUseLight;
    }

    void settingsDrawNothingUntilTheNextFrame() {
        QFETCH(int, control);
        showRendering();
        QVERIFY(settings::chooseItem(combo(kImageSize), QStringLiteral("128")));
        settings::click(button(kHighQuality));
        fixture->runIdle();
        const QImage before = fixture->viewFrame();
        const long paints = dlg().getOpenGLWnd().getIdlePaintStep().getRunCount();

        settings::click(button(control));
        RayCaster* caster = RayCaster::instance();
        switch (control) {
            case kMaxIntensity:
                QCOMPARE(caster->getMode(), 2);
                QVERIFY(!button(kFirstHit)->isChecked());
                break;
            case kComposite:
                QCOMPARE(caster->getMode(), 3);
                QVERIFY(!button(kFirstHit)->isChecked());
                break;
            case kTrilinear:
                QVERIFY(caster->getTrilinear());
                break;
            default:
                QVERIFY(caster->getLight());
                break;
        }
        // No paint step was asked for (reading the renderer would arm one).
        fixture->runIdle();
        QCOMPARE(dlg().getOpenGLWnd().getIdlePaintStep().getRunCount(), paints);
        QVERIFY(!renderer().getRedrawPending());
        QCOMPARE(fixture->viewFrame(), before);

        settings::click(button(kHighQuality));
        fixture->runIdle();
        QVERIFY(fixture->viewFrame() != before);
    }

    // Rendering, then Slices: back to the plane and position the radios and trackbars show.
    void slicesReturnsToTheChosenSlice() {
        pressKeys("yyyyy");
        QCOMPARE(shownSlice(), 5);
        const QImage slice = fixture->viewFrame();
        showRendering();
        QVERIFY(fixture->viewFrame() != slice);
        QVERIFY(!fixture->widget(kTrackbarYZ)->isEnabled());

        settings::click(title(dlg().getSlicesGroup()));
        fixture->runIdle();
        QVERIFY(renderer().getShowSlices());
        QVERIFY(!renderer().getRayCastEnabled());
        QVERIFY(!dlg().getOpenGLWnd().isRotationEnabled());
        QCOMPARE(renderer().getSliceAxis(), 2);
        QCOMPARE(renderer().getSliceIndex(), 5);
        QVERIFY(fixture->widget(kTrackbarYZ)->isEnabled());
        QVERIFY(!fixture->widget(kTrackbarXY)->isEnabled());
        QVERIFY(!fixture->widget(kTrackbarXZ)->isEnabled());
        QCOMPARE(fixture->viewFrame(), slice);
    }

    // A full-quality frame moves the bar through every row in order, on the user-interface
    // thread, and back to 0; the bar and its label really repaint while the frame is cast, and
    // the finished picture reaches the view.
    void progressDuringFullQualityFrame() {
        showRendering();
        // Each row waits a few milliseconds before it is cast, so the frame lasts long enough
        // for the bar to repaint several times however fast the caster skips the volume.
        QVERIFY(settings::chooseItem(combo(kImageSize), QStringLiteral("256")));
        QVERIFY(settings::chooseItem(combo(kStepSize), QStringLiteral("0.01")));
        settings::click(button(kMaxIntensity));
        auto* bar = qobject_cast<QProgressBar*>(fixture->widget(kProgressBar));
        auto* label = qobject_cast<QLabel*>(fixture->widget(kProgressLabel));
        QVERIFY(bar != nullptr && label != nullptr);
        const QImage preview = fixture->viewFrame();
        // A bar left away from 0 shows the frame's first report, 0, as a change.
        bar->setValue(bar->maximum());
        QVERIFY(bar->value() > 0);
        RayCaster::instance()->setRowStartHook([](int) { QThread::msleep(4); });
        settings::click(button(kHighQuality));
        ProgressRecorder recorder(bar, label);
        fixture->runIdle();
        RayCaster::instance()->setRowStartHook(nullptr);

        QVERIFY(recorder.allOnUiThread);
        std::vector<int> expected(256);
        for (int row = 0; row < 256; ++row) expected[size_t(row)] = row;
        expected.push_back(0);
        QCOMPARE(recorder.positions, expected);
        for (int i = 0; i < recorder.positionLabels.size(); ++i) {
            QCOMPARE(recorder.positionLabels.at(i), QStringLiteral("Generating image..."));
        }
        QCOMPARE(label->text(), QStringLiteral("Progress"));
        QCOMPARE(bar->value(), 0);
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 255);

        // Paints while the frame is cast (after its first report, before the bar returns to
        // 0) show the latest row reported, under the label of the running frame.
        std::vector<int> during;
        for (size_t i = 0; i < recorder.paintedPositions.size(); ++i) {
            const size_t reported = recorder.paintedAfter[i];
            if (reported == 0 || reported >= recorder.positions.size()) continue;
            QCOMPARE(recorder.paintedPositions[i], recorder.positions[reported - 1]);
            QCOMPARE(recorder.paintedLabels.at(int(i)), QStringLiteral("Generating image..."));
            if (during.empty() || during.back() != recorder.paintedPositions[i]) {
                during.push_back(recorder.paintedPositions[i]);
            }
        }
        QVERIFY2(during.size() >= 2,
                 qPrintable(QStringLiteral("%1 rows painted during the frame").arg(during.size())));

        // The full-quality picture is what the view shows afterwards.
        RayCaster* caster = RayCaster::instance();
        QCOMPARE(caster->getImageWidth(), 256);
        QCOMPARE(caster->getStepSize(), 0.01f);
        QCOMPARE(caster->getMode(), 2);
        const QImage full = fixture->viewFrame();
        QVERIFY(MainDlgFixture::countNonBlack(full) > 0);
        QVERIFY(full != preview);
    }
};

TESSARON_REGISTER_TEST(CMainDlgSettings, TestMainDlgSettings);

#include "tst_CMainDlgSettings.moc"

// The crop dialog on an X display, driven through its real controls: the "Zuschneiden..."
// command (disabled without a volume, one modeless dialog, raised again), each trackbar's bound
// in the ray caster's box, "von" and "bis" pushing each other, the clipping plane from its
// group, "Zurücksetzen", the reset when another volume is opened, a new picture after each
// change, and the box's outline on the slice in the view.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QTest>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "CCropDlg.h"
#include "CMainDlg.h"
#include "CropOutline.h"
#include "MainDlgFixture.h"
#include "RayCaster.h"
#include "Resources.h"
#include "SettingsFile.h"
#include "SettingsHelpers.h"
#include "TestRegistry.h"
#include "WinDefs.h"

namespace {

// Sides of the first volume: all different, so that an axis mixed up shows.
constexpr int kDimX = 12, kDimY = 10, kDimZ = 8;

std::vector<int16_t> samples(int dimX, int dimY, int dimZ) {
    std::vector<int16_t> v(size_t(dimX) * dimY * dimZ);
    for (int z = 0; z < dimZ; ++z) {
        for (int y = 0; y < dimY; ++y) {
            for (int x = 0; x < dimX; ++x) {
                v[size_t(x) + size_t(dimX) * (y + size_t(dimY) * z)] =
                    int16_t(500 + 90 * x + 70 * y + 110 * z);
            }
        }
    }
    return v;
}

constexpr int kBoxTrackbars[6] = {IDC_CROP_X_FROM, IDC_CROP_X_TO,   IDC_CROP_Y_FROM,
                                  IDC_CROP_Y_TO,   IDC_CROP_Z_FROM, IDC_CROP_Z_TO};
constexpr int kBoxValues[6] = {IDC_CROP_X_FROM_VALUE, IDC_CROP_X_TO_VALUE,
                               IDC_CROP_Y_FROM_VALUE, IDC_CROP_Y_TO_VALUE,
                               IDC_CROP_Z_FROM_VALUE, IDC_CROP_Z_TO_VALUE};

QString boxText(const CropBox& b) {
    return QStringLiteral("x %1..%2 y %3..%4 z %5..%6")
        .arg(b.x0)
        .arg(b.x1)
        .arg(b.y0)
        .arg(b.y1)
        .arg(b.z0)
        .arg(b.z1);
}

}  // namespace

// One key press on a trackbar: Right/Left step one voxel, Home/End go to the ends.
struct TrackbarKeys {
    int id;
    QList<int> keys;
};
Q_DECLARE_METATYPE(TrackbarKeys)
Q_DECLARE_METATYPE(QList<TrackbarKeys>)
Q_DECLARE_METATYPE(CropBox)

class TestCropDlg : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MainDlgFixture> fixture;

    CMainDlg& dlg() { return fixture->dlg(); }
    CCropDlg& crop() { return *dlg().getCropDlg(); }
    QSlider* trackbar(int id) {
        CWnd* control = crop().getDlgItem(id);
        return control == nullptr ? nullptr : qobject_cast<QSlider*>(control->getSafeHwnd());
    }
    QString valueText(int id) {
        auto* label = qobject_cast<QLabel*>(crop().getDlgItem(id)->getSafeHwnd());
        return label == nullptr ? QString() : label->text();
    }
    QAbstractButton* resetButton() {
        return qobject_cast<QAbstractButton*>(crop().getDlgItem(IDC_CROP_RESET)->getSafeHwnd());
    }
    QAbstractButton* planeTitle() {
        return qobject_cast<QAbstractButton*>(crop().getPlaneGroup().getTitleBox().getSafeHwnd());
    }
    QAction* cropItem() {
        for (QAction* top : dlg().getMenuBar()->actions()) {
            if (top->text() != QStringLiteral("&Ansicht") || top->menu() == nullptr) continue;
            for (QAction* a : top->menu()->actions()) {
                if (a->text() == QStringLiteral("&Zuschneiden...")) return a;
            }
        }
        return nullptr;
    }
    const CropBox& box() { return RayCaster::instance()->getCropBox(); }
    const ClipPlane& plane() { return RayCaster::instance()->getClipPlane(); }
    ViewRenderer& renderer() { return dlg().getOpenGLWnd().getViewRenderer(); }

    void openCropDialog() {
        fixture->triggerMenu(QStringLiteral("&Zuschneiden..."));
        QVERIFY(dlg().getCropDlg() != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(crop().getFrame()));
    }
    // Key presses on a trackbar as the keyboard gives them to the focused trackbar.
    void press(int id, const QList<int>& keys) {
        QSlider* s = trackbar(id);
        s->setFocus();
        for (int key : keys) QTest::keyClick(s, Qt::Key(key));
    }
    void checkTrackbarsShow(const CropBox& expected) {
        const int bounds[6] = {expected.x0, expected.x1, expected.y0,
                               expected.y1, expected.z0, expected.z1};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(trackbar(kBoxTrackbars[i])->value(), bounds[i]);
            QCOMPARE(valueText(kBoxValues[i]), QString::number(bounds[i]));
        }
    }
    void checkRanges(int dimX, int dimY, int dimZ) {
        const int sides[3] = {dimX, dimY, dimZ};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(trackbar(kBoxTrackbars[i])->minimum(), 0);
            QCOMPARE(trackbar(kBoxTrackbars[i])->maximum(), sides[i / 2] - 1);
        }
    }

private slots:
    void init() {
        fixture = std::make_unique<MainDlgFixture>();
        QVERIFY(fixture->isReady());
    }

    void cleanup() { fixture.reset(); }

    // "Ansicht > Zuschneiden..." is disabled until a volume is open; then it opens one modeless
    // dialog, and choosing it again raises that same dialog.
    void commandOpensOneModelessDialog() {
        QAction* item = cropItem();
        QVERIFY(item != nullptr);
        QVERIFY(!item->isEnabled());
        item->trigger();
        QVERIFY(dlg().getCropDlg() == nullptr);

        QVERIFY(dlg().openFile(fixture->writeVolume("a.dat", kDimX, kDimY, kDimZ,
                                                    samples(kDimX, kDimY, kDimZ))));
        fixture->runIdle();
        QVERIFY(item->isEnabled());
        openCropDialog();
        CCropDlg* first = dlg().getCropDlg();
        QDialog* frame = first->getFrame();
        QVERIFY(frame->isVisible());
        QVERIFY(!frame->isModal());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(frame->windowTitle(), QStringLiteral("Zuschneiden"));
        QVERIFY(first->getSafeHwnd()->isEnabled());
        // The main window still takes input while the dialog is open.
        QVERIFY(fixture->frame()->isEnabled());
        checkRanges(kDimX, kDimY, kDimZ);
        checkTrackbarsShow(CropBox{0, kDimX - 1, 0, kDimY - 1, 0, kDimZ - 1});

        // Escape hides it; the command shows the same dialog again.
        QTest::keyClick(trackbar(IDC_CROP_X_FROM), Qt::Key_Escape);
        QTRY_VERIFY(!frame->isVisible());
        openCropDialog();
        QCOMPARE(dlg().getCropDlg(), first);
        QVERIFY(frame->isVisible());
        openCropDialog();
        QCOMPARE(dlg().getCropDlg(), first);
    }

    // Each trackbar moves its own bound of the ray caster's box, and its label shows it.
    void trackbarsSetTheBox_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<CropBox>("expected");
        const int R = Qt::Key_Right, L = Qt::Key_Left;
        QTest::newRow("X von +3") << IDC_CROP_X_FROM << QList<int>{R, R, R}
                                  << CropBox{3, 11, 0, 9, 0, 7};
        QTest::newRow("X bis -2") << IDC_CROP_X_TO << QList<int>{L, L} << CropBox{0, 9, 0, 9, 0, 7};
        QTest::newRow("Y von +1") << IDC_CROP_Y_FROM << QList<int>{R} << CropBox{0, 11, 1, 9, 0, 7};
        QTest::newRow("Y bis -4") << IDC_CROP_Y_TO << QList<int>{L, L, L, L}
                                  << CropBox{0, 11, 0, 5, 0, 7};
        QTest::newRow("Z von to the end") << IDC_CROP_Z_FROM << QList<int>{int(Qt::Key_End)}
                                          << CropBox{0, 11, 0, 9, 7, 7};
        QTest::newRow("Z bis -1") << IDC_CROP_Z_TO << QList<int>{L} << CropBox{0, 11, 0, 9, 0, 6};
        QTest::newRow("X von there and back") << IDC_CROP_X_FROM << QList<int>{R, R, L, L}
                                              << CropBox{};
    }

    void trackbarsSetTheBox() {
        QFETCH(int, id);
        QFETCH(QList<int>, keys);
        QFETCH(CropBox, expected);
        QVERIFY(dlg().openFile(fixture->writeVolume("a.dat", kDimX, kDimY, kDimZ,
                                                    samples(kDimX, kDimY, kDimZ))));
        fixture->runIdle();
        openCropDialog();
        press(id, keys);
        QVERIFY2(box() == expected, qPrintable(boxText(box()) + " != " + boxText(expected)));
        checkTrackbarsShow(clampCropBox(expected, kDimX, kDimY, kDimZ));
        QVERIFY(!plane().enabled);
    }

    // "von" never passes "bis": moving one past the other pushes the other along, by key and
    // by dragging the thumb.
    void fromAndToPushEachOther_data() {
        QTest::addColumn<QList<TrackbarKeys>>("steps");
        QTest::addColumn<bool>("drag");
        QTest::addColumn<CropBox>("expected");
        const int R = Qt::Key_Right, L = Qt::Key_Left;
        QTest::newRow("X von past bis pushes bis")
            << QList<TrackbarKeys>{{IDC_CROP_X_TO, {L, L, L, L, L, L, L}},
                                   {IDC_CROP_X_FROM, {R, R, R, R, R, R}}}
            << false << CropBox{6, 6, 0, 9, 0, 7};
        QTest::newRow("Y bis below von pushes von")
            << QList<TrackbarKeys>{{IDC_CROP_Y_FROM, {R, R, R, R, R}},
                                   {IDC_CROP_Y_TO, {int(Qt::Key_Home)}}}
            << false << CropBox{0, 11, 0, 0, 0, 7};
        QTest::newRow("Z von to bis leaves bis")
            << QList<TrackbarKeys>{{IDC_CROP_Z_TO, {L, L, L}}, {IDC_CROP_Z_FROM, {R, R, R, R}}}
            << false << CropBox{0, 11, 0, 9, 4, 4};
        QTest::newRow("Z von dragged past bis")
            << QList<TrackbarKeys>{{IDC_CROP_Z_TO, {L, L, L, L}}} << true
            << CropBox{0, 11, 0, 9, 5, 5};
    }

    void fromAndToPushEachOther() {
        QFETCH(QList<TrackbarKeys>, steps);
        QFETCH(bool, drag);
        QFETCH(CropBox, expected);
        QVERIFY(dlg().openFile(fixture->writeVolume("a.dat", kDimX, kDimY, kDimZ,
                                                    samples(kDimX, kDimY, kDimZ))));
        fixture->runIdle();
        openCropDialog();
        for (const TrackbarKeys& step : steps) press(step.id, step.keys);
        if (drag) {
            // Z bis stands at 3: the "von" thumb dragged to 5 takes "bis" along while it moves.
            std::vector<int> toSeen;
            settings::dragThumb(trackbar(IDC_CROP_Z_FROM), {1, 2, 3, 4, 5},
                                [&](int) { toSeen.push_back(trackbar(IDC_CROP_Z_TO)->value()); });
            QCOMPARE(toSeen, (std::vector<int>{3, 3, 3, 4, 5}));
        }
        QVERIFY2(box() == expected, qPrintable(boxText(box()) + " != " + boxText(expected)));
        checkTrackbarsShow(expected);
    }

    // The plane's group turns the caster's plane on with the trackbars' angles and offset.
    void planeFollowsItsControls() {
        QVERIFY(dlg().openFile(fixture->writeVolume("a.dat", kDimX, kDimY, kDimZ,
                                                    samples(kDimX, kDimY, kDimZ))));
        fixture->runIdle();
        openCropDialog();
        QVERIFY(!trackbar(IDC_CROP_AZIMUTH)->isEnabled());
        settings::click(planeTitle());
        QVERIFY(trackbar(IDC_CROP_AZIMUTH)->isEnabled());
        // Azimuth 0, elevation 0, offset 0: the normal +x through the centre (5.5, 4.5, 3.5).
        QVERIFY(plane().enabled);
        QCOMPARE(plane().nx, 1.0f);
        QCOMPARE(plane().ny, 0.0f);
        QCOMPARE(plane().d, 5.5f);
        // Elevation to its end (+90 degrees): the normal +z; offset two voxels further out.
        press(IDC_CROP_ELEVATION, {int(Qt::Key_End)});
        press(IDC_CROP_OFFSET, {int(Qt::Key_Right), int(Qt::Key_Right)});
        QCOMPARE(valueText(IDC_CROP_ELEVATION_VALUE), QStringLiteral("90°"));
        QCOMPARE(valueText(IDC_CROP_OFFSET_VALUE), QStringLiteral("2"));
        QVERIFY(std::abs(plane().nx) < 1e-6f && std::abs(plane().ny) < 1e-6f);
        QCOMPARE(plane().nz, 1.0f);
        QVERIFY(std::abs(plane().d - 5.5f) < 1e-5f);
        // Unchecked: off, the box untouched.
        settings::click(planeTitle());
        QVERIFY(!plane().enabled);
        QVERIFY(box() == CropBox{});
    }

    // The plane from angles and back, on a volume whose centre is (4.5, 2, 7).
    void planeAnglesRoundTrip_data() {
        QTest::addColumn<double>("azimuth");
        QTest::addColumn<double>("elevation");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("nx");
        QTest::addColumn<double>("ny");
        QTest::addColumn<double>("nz");
        QTest::newRow("+x") << 0.0 << 0.0 << 0.0 << 1.0 << 0.0 << 0.0;
        QTest::newRow("+y, 3 out") << 90.0 << 0.0 << 3.0 << 0.0 << 1.0 << 0.0;
        QTest::newRow("-x, 2 in") << 180.0 << 0.0 << -2.0 << -1.0 << 0.0 << 0.0;
        QTest::newRow("-z") << 0.0 << -90.0 << 1.0 << 0.0 << 0.0 << -1.0;
        QTest::newRow("diagonal") << -45.0 << 30.0 << 4.0 << std::sqrt(6.0) / 4
                                  << -std::sqrt(6.0) / 4 << 0.5;
    }

    void planeAnglesRoundTrip() {
        QFETCH(double, azimuth);
        QFETCH(double, elevation);
        QFETCH(double, offset);
        QFETCH(double, nx);
        QFETCH(double, ny);
        QFETCH(double, nz);
        const ClipPlane p = CCropDlg::planeFromAngles(azimuth, elevation, offset, 10, 5, 15);
        QVERIFY(p.enabled);
        QVERIFY2(std::abs(p.nx - nx) < 1e-5 && std::abs(p.ny - ny) < 1e-5 &&
                     std::abs(p.nz - nz) < 1e-5,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(p.nx).arg(p.ny).arg(p.nz)));
        // The centre lies offset voxels behind the plane, along the normal.
        const double centre = nx * 4.5 + ny * 2.0 + nz * 7.0;
        QVERIFY(std::abs(p.d - (centre + offset)) < 1e-4);
        double a = 0, e = 0, o = 0;
        CCropDlg::anglesFromPlane(p, 10, 5, 15, a, e, o);
        QVERIFY(std::abs(std::remainder(a - azimuth, 360.0)) < 1e-3 || std::abs(e) > 89.999);
        QVERIFY(std::abs(e - elevation) < 1e-3);
        QVERIFY(std::abs(o - offset) < 1e-4);
    }

    // "Zurücksetzen" gives back the whole volume and turns the plane off.
    void resetRestoresFullBoxAndPlaneOff() {
        QVERIFY(dlg().openFile(fixture->writeVolume("a.dat", kDimX, kDimY, kDimZ,
                                                    samples(kDimX, kDimY, kDimZ))));
        fixture->runIdle();
        openCropDialog();
        press(IDC_CROP_X_FROM, {int(Qt::Key_Right)});
        press(IDC_CROP_Z_TO, {int(Qt::Key_Left), int(Qt::Key_Left)});
        settings::click(planeTitle());
        press(IDC_CROP_AZIMUTH, {int(Qt::Key_Right)});
        press(IDC_CROP_OFFSET, {int(Qt::Key_Left)});
        QVERIFY(!(box() == CropBox{}));
        QVERIFY(plane().enabled);

        settings::click(resetButton());
        QVERIFY2(box() == CropBox{}, qPrintable(boxText(box())));
        QVERIFY(plane() == ClipPlane{});
        checkTrackbarsShow(CropBox{0, kDimX - 1, 0, kDimY - 1, 0, kDimZ - 1});
        QCOMPARE(crop().getPlaneGroup().getTitleCheck(), int(BST_UNCHECKED));
        QVERIFY(!trackbar(IDC_CROP_AZIMUTH)->isEnabled());
        for (int id : {IDC_CROP_AZIMUTH, IDC_CROP_ELEVATION, IDC_CROP_OFFSET}) {
            QCOMPARE(trackbar(id)->value(), 0);
        }
    }

    // Opening another volume: the whole new volume, the plane off, the ranges on its sides; a
    // failed open changes nothing.
    void openingAnotherVolumeResetsTheCrop() {
        QVERIFY(dlg().openFile(fixture->writeVolume("a.dat", kDimX, kDimY, kDimZ,
                                                    samples(kDimX, kDimY, kDimZ))));
        fixture->runIdle();
        openCropDialog();
        press(IDC_CROP_X_FROM, {int(Qt::Key_Right), int(Qt::Key_Right)});
        press(IDC_CROP_Y_TO, {int(Qt::Key_Left)});
        settings::click(planeTitle());
        const CropBox cropped = box();
        const ClipPlane cut = plane();
        QVERIFY(!(cropped == CropBox{}));

        // A file that does not load leaves the crop as it was.
        MessageBoxSeen error;
        fixture->openThroughMenu(fixture->writeTruncated("bad.dat"), &error);
        QVERIFY(error.shown);
        QVERIFY(box() == cropped);
        QVERIFY(plane() == cut);
        QCOMPARE(trackbar(IDC_CROP_X_FROM)->value(), 2);

        const int dimX = 20, dimY = 6, dimZ = 9;
        QVERIFY(dlg().openFile(fixture->writeVolume("b.dat", dimX, dimY, dimZ,
                                                    samples(dimX, dimY, dimZ))));
        fixture->runIdle();
        QVERIFY2(box() == CropBox{}, qPrintable(boxText(box())));
        QVERIFY(plane() == ClipPlane{});
        checkRanges(dimX, dimY, dimZ);
        checkTrackbarsShow(CropBox{0, dimX - 1, 0, dimY - 1, 0, dimZ - 1});
        QCOMPARE(crop().getPlaneGroup().getTitleCheck(), int(BST_UNCHECKED));
        QCOMPARE(trackbar(IDC_CROP_OFFSET)->maximum(), CCropDlg::maxOffset(dimX, dimY, dimZ));
        // The new ranges are the ones the trackbars move in.
        press(IDC_CROP_X_TO, {int(Qt::Key_Left)});
        QVERIFY2(box() == (CropBox{0, 18, 0, 5, 0, 8}), qPrintable(boxText(box())));
    }

    // "Einstellungen speichern" keeps the box and the plane; "Einstellungen laden" in a fresh
    // program gives them back to the ray caster exactly and shows them in an open dialog. A
    // file without them means the whole volume; a file that is refused changes nothing.
    void settingsKeepTheCrop() {
        const std::string volume =
            fixture->writeVolume("a.dat", kDimX, kDimY, kDimZ, samples(kDimX, kDimY, kDimZ));
        QVERIFY(dlg().openFile(volume));
        fixture->runIdle();
        openCropDialog();
        press(IDC_CROP_X_FROM, {int(Qt::Key_Right)});
        press(IDC_CROP_Y_TO, {int(Qt::Key_Left), int(Qt::Key_Left)});
        press(IDC_CROP_Z_FROM, {int(Qt::Key_Right), int(Qt::Key_Right), int(Qt::Key_Right)});
        settings::click(planeTitle());
        press(IDC_CROP_AZIMUTH, {int(Qt::Key_PageUp)});
        press(IDC_CROP_ELEVATION, {int(Qt::Key_Right), int(Qt::Key_Right)});
        press(IDC_CROP_OFFSET, {int(Qt::Key_Left)});
        const CropBox savedBox = box();
        const ClipPlane savedPlane = plane();
        QVERIFY2(savedBox == (CropBox{1, 11, 0, 7, 3, 7}), qPrintable(boxText(savedBox)));
        QVERIFY(savedPlane.enabled);
        const int azimuth = trackbar(IDC_CROP_AZIMUTH)->value();
        QVERIFY(azimuth != 0);

        QTemporaryDir kept;
        const std::string file = (kept.path() + "/crop.json").toStdString();
        const std::string whole = (kept.path() + "/whole.json").toStdString();
        const std::string bad = (kept.path() + "/bad.json").toStdString();
        std::string error;
        QVERIFY2(dlg().saveSettingsTo(file, error), error.c_str());
        RenderSettings plain = dlg().currentSettings();
        plain.crop = CropBox{};
        plain.clip = ClipPlane{};
        QFile wholeFile(QString::fromStdString(whole));
        QVERIFY(wholeFile.open(QIODevice::WriteOnly));
        wholeFile.write(QByteArray::fromStdString(SettingsFile::toText(plain)));
        wholeFile.close();
        QFile badFile(QString::fromStdString(bad));
        QVERIFY(badFile.open(QIODevice::WriteOnly));
        RenderSettings refused = dlg().currentSettings();
        refused.crop = CropBox{5, 3, 0, 1, 0, 1};
        refused.clip = ClipPlane{};
        badFile.write(QByteArray::fromStdString(SettingsFile::toText(refused)));
        badFile.close();

        // A fresh program on the same volume, with its crop dialog open.
        const QString keptVolume = kept.path() + "/a.dat";
        QVERIFY(QFile::copy(QString::fromStdString(volume), keptVolume));
        fixture.reset();
        fixture = std::make_unique<MainDlgFixture>();
        QVERIFY(fixture->isReady());
        QVERIFY(dlg().openFile(keptVolume.toStdString()));
        fixture->runIdle();
        openCropDialog();
        QVERIFY(box() == CropBox{});
        QVERIFY2(dlg().loadSettingsFrom(file, error), error.c_str());
        QVERIFY2(box() == savedBox, qPrintable(boxText(box())));
        QVERIFY(plane() == savedPlane);
        checkTrackbarsShow(savedBox);
        QCOMPARE(crop().getPlaneGroup().getTitleCheck(), int(BST_CHECKED));
        QCOMPARE(trackbar(IDC_CROP_AZIMUTH)->value(), azimuth);
        QCOMPARE(trackbar(IDC_CROP_ELEVATION)->value(), 2);
        QCOMPARE(trackbar(IDC_CROP_OFFSET)->value(), -1);
        QVERIFY(trackbar(IDC_CROP_AZIMUTH)->isEnabled());

        // Refused (a box whose start lies past its end): nothing changes.
        QVERIFY(!dlg().loadSettingsFrom(bad, error));
        QVERIFY2(box() == savedBox, qPrintable(boxText(box())));
        QVERIFY(plane() == savedPlane);

        QVERIFY2(dlg().loadSettingsFrom(whole, error), error.c_str());
        QVERIFY(box() == CropBox{});
        QVERIFY(plane() == ClipPlane{});
        checkTrackbarsShow(CropBox{0, kDimX - 1, 0, kDimY - 1, 0, kDimZ - 1});
        QCOMPARE(crop().getPlaneGroup().getTitleCheck(), int(BST_UNCHECKED));
    }

    // While a full-quality frame is cast (it reads the box and the plane on its own thread),
    // the dialog's controls and the command are locked; afterwards they are as before.
    void lockedWhileAFrameIsCast() {
        QVERIFY(dlg().openFile(fixture->writeVolume("a.dat", kDimX, kDimY, kDimZ,
                                                    samples(kDimX, kDimY, kDimZ))));
        fixture->runIdle();
        openCropDialog();
        settings::click(qobject_cast<QAbstractButton*>(
            dlg().getRenderingGroup().getTitleBox().getSafeHwnd()));
        fixture->runIdle();
        auto* size = qobject_cast<QComboBox*>(fixture->widget(IDC_IMAGE_SIZE));
        auto* step = qobject_cast<QComboBox*>(fixture->widget(IDC_STEP_SIZE));
        size->setCurrentIndex(size->findText(QStringLiteral("2048")));
        step->setCurrentIndex(step->findText(QStringLiteral("0.01")));
        settings::click(qobject_cast<QAbstractButton*>(fixture->widget(IDC_MAX_INTENSITY)));
        settings::click(qobject_cast<QAbstractButton*>(fixture->widget(IDC_HIGH_QUALITY)));
        QVERIFY(QTest::qWaitFor([this] { return dlg().isFrameRunning(); }, 10000));
        QVERIFY(!crop().getSafeHwnd()->isEnabled());
        QVERIFY(!trackbar(IDC_CROP_X_FROM)->isEnabled());
        QVERIFY(!cropItem()->isEnabled());
        dlg().getOpenGLWnd().cancelFrame();
        QVERIFY(QTest::qWaitFor([this] { return !dlg().isFrameRunning(); }, 20000));
        QVERIFY(crop().getSafeHwnd()->isEnabled());
        QVERIFY(trackbar(IDC_CROP_X_FROM)->isEnabled());
        QVERIFY(!trackbar(IDC_CROP_AZIMUTH)->isEnabled());
        QVERIFY(cropItem()->isEnabled());
        QVERIFY(box() == CropBox{});
    }

    // Each change asks for a new picture at once: the slice with its outline, or a preview in
    // the ray-cast display; a change that moves nothing asks for none.
    void everyChangeAsksForAPicture() {
        QVERIFY(dlg().openFile(fixture->writeVolume("a.dat", kDimX, kDimY, kDimZ,
                                                    samples(kDimX, kDimY, kDimZ))));
        fixture->runIdle();
        openCropDialog();
        QVERIFY(!renderer().getRedrawPending());
        press(IDC_CROP_X_FROM, {int(Qt::Key_Right)});
        QVERIFY(renderer().getRedrawPending());
        QVERIFY(!renderer().getHighQuality());
        fixture->runIdle();
        QVERIFY(!renderer().getRedrawPending());
        // At its lower end already: nothing moves, nothing is asked for.
        press(IDC_CROP_Y_FROM, {int(Qt::Key_Left)});
        QVERIFY(!renderer().getRedrawPending());

        settings::click(qobject_cast<QAbstractButton*>(
            dlg().getRenderingGroup().getTitleBox().getSafeHwnd()));
        fixture->runIdle();
        QVERIFY(renderer().getRayCastEnabled());
        settings::click(planeTitle());
        QVERIFY(renderer().getRedrawPending());
        QVERIFY(!renderer().getHighQuality());
        fixture->runIdle();
        QVERIFY(!renderer().getRedrawPending());
    }

    // The view shows the box's outline over the slice only while the box is smaller than the
    // volume, and "Zurücksetzen" gives back the slice's own pixels exactly.
    void sliceShowsTheOutline() {
        QVERIFY(dlg().openFile(fixture->writeVolume("a.dat", kDimX, kDimY, kDimZ,
                                                    samples(kDimX, kDimY, kDimZ))));
        fixture->runIdle();
        const QImage plain = fixture->viewFrame();
        openCropDialog();
        fixture->runIdle();
        QCOMPARE(fixture->viewFrame(), plain);
        press(IDC_CROP_X_FROM, {int(Qt::Key_Right), int(Qt::Key_Right)});
        press(IDC_CROP_Y_TO, {int(Qt::Key_Left), int(Qt::Key_Left), int(Qt::Key_Left)});
        fixture->runIdle();
        const QImage outlined = fixture->viewFrame();
        int yellow = 0, other = 0;
        QRect bounds;
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x) {
                if (outlined.pixel(x, y) == plain.pixel(x, y)) continue;
                if (outlined.pixel(x, y) == qRgb(255, 255, 0)) {
                    ++yellow;
                    bounds |= QRect(x, y, 1, 1);
                } else {
                    ++other;
                }
            }
        }
        QCOMPARE(other, 0);
        QVERIFY(yellow > 0);
        // The slice (12 x 10 voxels) fills the view's width; voxels 2 to 11 across and rows 0
        // to 6 (from the slice's lower edge) are kept.
        const double scale = double(plain.width()) / kDimX;
        const double sliceBottom = kDimY * double(plain.height()) / kDimX;
        QVERIFY2(std::abs(bounds.left() - 2 * scale) <= 1 && std::abs(bounds.right() + 1 - plain.width()) <= 1,
                 qPrintable(QStringLiteral("%1..%2").arg(bounds.left()).arg(bounds.right())));
        QVERIFY2(std::abs(bounds.bottom() + 1 - sliceBottom) <= 1 &&
                     std::abs(bounds.top() - (sliceBottom - 7 * double(plain.height()) / kDimX)) <= 1,
                 qPrintable(QStringLiteral("%1..%2").arg(bounds.top()).arg(bounds.bottom())));

        settings::click(resetButton());
        fixture->runIdle();
        QCOMPARE(fixture->viewFrame(), plain);
    }
};

TESSARON_REGISTER_TEST(CCropDlg, TestCropDlg);

#include "tst_CCropDlg.moc"

// Opening scans in the viewer, on an X display: NIfTI, NRRD and DICOM (a folder, or one slice
// standing for its series) open through the open command and hold exactly what tessaron-import
// writes for them; every refusal of the converter shows the error box with the converter's own
// line and changes nothing; drops open one local file or folder and refuse anything else; the
// recent list keeps the last eight, survives a restart and drops entries that are gone.
#ifdef TESSARON_WITH_IMPORT

#include <nifti2_io.h>
#include <teem/air.h>
#include <teem/nrrd.h>

#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QAbstractProxyModel>
#include <QFileSystemModel>
#include <QMenu>
#include <QRegularExpression>
#include <QMessageBox>
#include <QMimeData>
#include <QOpenGLWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QApplication>
#include <memory>
#include <QUrl>
#include <fstream>

#include "CMainDlg.h"
#include "CProgressCtrl.h"
#include "CSliderCtrl.h"
#include "CStatic.h"
#include "ImportFixtures.h"
#include "MainDlgFixture.h"
#include "ModalDriver.h"
#include "RecentFiles.h"
#include "Resources.h"
#include "TestRegistry.h"
#include "WinDefs.h"

namespace {

const char* const kSeriesA = "1.2.826.0.1.3680043.2.1125.7.1";
const char* const kSeriesB = "1.2.826.0.1.3680043.2.1125.7.2";

// A CT series of 6 x 5 slices, 0.5 mm pixels 1 mm apart (anisotropic), one file per slice.
void writeSeries(const QString& folder, const char* uid, int slices, int offset,
                 const QString& prefix) {
    QDir().mkpath(folder);
    for (int k = 0; k < slices; ++k) {
        DicomSlice slice;
        slice.seriesUid = uid;
        slice.columns = 6;
        slice.rows = 5;
        slice.intercept = -1024.0;
        slice.position = {0.0, 0.0, double(k)};
        slice.instanceNumber = k + 1;
        for (int y = 0; y < slice.rows; ++y) {
            for (int x = 0; x < slice.columns; ++x) {
                slice.pixels.push_back(int16_t(offset + 300 * x + 90 * y + 400 * k));
            }
        }
        // Written in reverse order of position, so the reader must sort them.
        const QString name = QStringLiteral("%1/%2%3.dcm").arg(folder, prefix).arg(slices - k);
        QVERIFY(writeDicomSlice(name.toStdString(), slice));
    }
}

// The densities tessaron-import writes for these arguments (little-endian .dat, read byte by
// byte), with its dimensions.
struct Converted {
    int dims[3] = {0, 0, 0};
    std::vector<int16_t> samples;
    QString error;  // the converter's standard error
};

Converted runImporter(const QStringList& arguments, const QString& output) {
    QProcess process;
    process.start(QStringLiteral(TESSARON_IMPORT_BIN),
                  arguments + QStringList{QStringLiteral("-o"), output, QStringLiteral("--quiet")});
    process.waitForFinished(120000);
    Converted result;
    result.error = QString::fromUtf8(process.readAllStandardError()).trimmed();
    QFile file(output);
    if (process.exitCode() != 0 || !file.open(QIODevice::ReadOnly)) return result;
    const QByteArray bytes = file.readAll();
    auto u16 = [&](qsizetype at) {
        return int(uint8_t(bytes[at])) | (int(uint8_t(bytes[at + 1])) << 8);
    };
    for (int a = 0; a < 3; ++a) result.dims[a] = u16(2 * a);
    for (qsizetype at = 6; at + 1 < bytes.size(); at += 2) result.samples.push_back(int16_t(u16(at)));
    QFile::remove(output);
    return result;
}

std::vector<int16_t> volumeSamples(const VolData& volume) {
    return std::vector<int16_t>(volume.getSamples(), volume.getSamples() + volume.voxelCount());
}

// What a refused open must leave alone.
struct WindowState {
    QString title;
    int dims[3];
    std::vector<int16_t> samples;
    int points;
    int sliderMax;
    int sliderPos;
    bool slicesEnabled;
    QStringList recent;

    static WindowState of(MainDlgFixture& f) {
        CMainDlg& d = f.dlg();
        return {f.frame()->windowTitle(),
                {d.getVolData().getDimX(), d.getVolData().getDimY(), d.getVolData().getDimZ()},
                volumeSamples(d.getVolData()),
                d.getTransferFunctionCtrl().getPointCount(),
                f.item<CSliderCtrl>(IDC_SLIDER_XY)->getRangeMax(),
                f.item<CSliderCtrl>(IDC_SLIDER_XY)->getPos(),
                d.getSlicesGroup().isWindowEnabled(),
                RecentFiles::entries()};
    }
    bool operator==(const WindowState& o) const {
        return title == o.title && std::equal(dims, dims + 3, o.dims) && samples == o.samples &&
               points == o.points && sliderMax == o.sliderMax && sliderPos == o.sliderPos &&
               slicesEnabled == o.slicesEnabled && recent == o.recent;
    }
};

void clearRecent() {
    for (const QString& entry : RecentFiles::entries()) RecentFiles::remove(entry);
}

// Sends a drop of these URLs onto the dialog's frame, as a drag from a file manager ends.
bool dropOnto(QWidget* frame, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = frame->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frame, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frame, &drop);
    return drop.isAccepted();
}

// Closes any message box that comes up while it lives and keeps what it said: a load expected
// to succeed that fails is reported instead of waiting for ever, and nothing is left waiting for
// a later test's box.
class BoxCatcher {
public:
    BoxCatcher() {
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            shown = true;
            detail = box->text() + QLatin1Char(' ') + box->detailedText();
            box->accept();
        });
        timer.start();
    }
    bool shown = false;
    QString detail;

private:
    QTimer timer;
};

// Runs the loop until the queued open after a drop has run (a box shown meanwhile is answered
// by whoever waits for it).
void settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

}  // namespace

class TestOpenScans : public QObject {
    Q_OBJECT

private slots:
    void init() { clearRecent(); }

    // Each format through the open command (the file dialog as a user fills it in): the volume
    // holds tessaron-import's densities, byte for byte, and the window is set up as after a
    // .dat; anisotropic scans are resampled to cubic voxels as --isotropic does.
    void eachFormatHoldsWhatTheImporterWrites_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("isotropic");
        QTest::addColumn<QString>("title");
        QTest::newRow("NIfTI .nii.gz, anisotropic") << "nii.gz" << true << "knee";
        QTest::newRow("NIfTI .hdr/.img") << "hdr" << false << "knee";
        QTest::newRow("NRRD .nrrd, anisotropic") << "nrrd" << true << "knee";
        QTest::newRow("NRRD .nhdr") << "nhdr" << false << "knee";
        QTest::newRow("DICOM folder (CT)") << "folder" << true << "series";
        QTest::newRow("DICOM slice stands for its series") << "slice" << true << "b3";
    }
    void eachFormatHoldsWhatTheImporterWrites() {
        QFETCH(QString, kind);
        QFETCH(bool, isotropic);
        QFETCH(QString, title);
        MainDlgFixture f;
        QVERIFY(f.isReady());
        CMainDlg& d = f.dlg();
        const QString dir = f.dirPath();
        // A previous volume with an edited transfer function, shown in slice 3.
        QVERIFY(d.openFile(f.writePhantom("before.dat", 16, 16, 8)));
        d.getTransferFunctionCtrl().addPoint(100, 40, 0x0000FF);
        f.item<CSliderCtrl>(IDC_SLIDER_XY)->setPos(3);

        QString path;
        QStringList importArguments;
        std::vector<float> values(7 * 6 * 5);
        for (size_t i = 0; i < values.size(); ++i) values[i] = float((i * 37) % 251) - 20.5f;
        const std::array<double, 3> spacing =
            isotropic ? std::array<double, 3>{1.0, 1.0, 2.0} : std::array<double, 3>{1, 1, 1};
        if (kind == QLatin1String("nii.gz") || kind == QLatin1String("hdr")) {
            path = dir + "/knee." + kind;
            QVERIFY(writeNifti(path.toStdString(), {7, 6, 5}, DT_FLOAT32, values.data(), 0.0, 0.0,
                               spacing,
                               kind == QLatin1String("hdr") ? NIFTI_FTYPE_NIFTI1_2
                                                            : NIFTI_FTYPE_NIFTI1_1));
            importArguments << path;
        } else if (kind == QLatin1String("nrrd") || kind == QLatin1String("nhdr")) {
            path = dir + "/knee." + kind;
            QVERIFY(writeNrrd(path.toStdString(), {7, 6, 5}, nrrdTypeFloat, values.data(), spacing,
                              kind == QLatin1String("nrrd")));
            importArguments << path;
        } else if (kind == QLatin1String("folder")) {
            path = dir + "/series";
            writeSeries(path, kSeriesA, 4, 0, "a");
            importArguments << path;
        } else {
            // Two series side by side: the chosen slice's own (the smaller one) is opened.
            writeSeries(dir + "/mixed", kSeriesA, 5, 0, "a");
            writeSeries(dir + "/mixed", kSeriesB, 3, 500, "b");
            path = dir + "/mixed/b3.dcm";
            importArguments << dir + "/mixed" << "--series" << kSeriesB;
        }
        if (isotropic) importArguments << "--isotropic";
        const Converted expected = runImporter(importArguments, dir + "/expected.dat");
        QVERIFY2(!expected.samples.empty(), qPrintable(expected.error));

        if (kind == QLatin1String("folder")) {
            // A folder through "Ordner öffnen...", chosen in its dialog.
            whenModal([path](QWidget* active) {
                auto* dialog = qobject_cast<QFileDialog*>(active);
                if (dialog == nullptr) return;
                dialog->setDirectory(path);
                static_cast<QDialog*>(dialog)->accept();
            });
            f.triggerMenu(QStringLiteral("Ordner öffnen..."));
        } else {
            BoxCatcher box;
            f.openThroughMenu(path.toStdString());
            QVERIFY2(!box.shown, qPrintable(box.detail));
        }
        const VolData& volume = d.getVolData();
        QCOMPARE(int(volume.getDimX()), expected.dims[0]);
        QCOMPARE(int(volume.getDimY()), expected.dims[1]);
        QCOMPARE(int(volume.getDimZ()), expected.dims[2]);
        QVERIFY(volumeSamples(volume) == expected.samples);
        if (isotropic) {
            // The scan's own grid differs: the viewer resampled as --isotropic does.
            importArguments.removeAll(QStringLiteral("--isotropic"));
            const Converted plain = runImporter(importArguments, dir + "/plain.dat");
            QVERIFY(!std::equal(plain.dims, plain.dims + 3, expected.dims));
        }

        // As after opening a .dat: title, empty editor, slice display at XY slice 0.
        QCOMPARE(f.frame()->windowTitle(), QStringLiteral("Nebulith - ") + title);
        QCOMPARE(d.getTransferFunctionCtrl().getPointCount(), 0);
        QCOMPARE(f.item<CSliderCtrl>(IDC_SLIDER_XY)->getRangeMax(), expected.dims[2]);
        QCOMPARE(f.item<CSliderCtrl>(IDC_SLIDER_XY)->getPos(), 1);
        QCOMPARE(d.getOpenGLWnd().getViewRenderer().getSliceIndex(), 0);
        QCOMPARE(d.getOpenGLWnd().getViewRenderer().getSliceAxis(), 1);
        QCOMPARE(f.item<CStatic>(IDC_PROGRESS_LABEL)->getWindowText(), std::string("Progress"));
        QVERIFY(d.getOpenGLWnd().getGLWidget()->isVisible());
        QCOMPARE(RecentFiles::entries().first(), QFileInfo(path).absoluteFilePath());
        f.runIdle();
        QVERIFY(MainDlgFixture::countNonBlack(f.viewFrame()) > 0);
    }

    // The open dialog's filters: volume files first and unchanged, then scans, which list the
    // scan formats and files without an extension (or a UID's digits) but no other file, then
    // every file, with or without an extension.
    void openDialogFilters() {
        MainDlgFixture f;
        QVERIFY(f.isReady());
        const QString dir = f.dirPath() + "/mixed";
        QDir().mkpath(dir + "/sub");
        for (const char* name : {"a.nii", "b.nii.gz", "c.nrrd", "d.nhdr", "e.hdr", "f.dcm",
                                 "IM0001", "1.2.840.5", "notes.txt", "head.dat", "g.img"}) {
            std::ofstream((dir + "/" + name).toStdString()) << "x";
        }
        const QStringList kDat = {"head.dat", "sub"};
        const QStringList kScan = {"1.2.840.5", "IM0001", "a.nii", "b.nii.gz", "c.nrrd",
                                   "d.nhdr", "e.hdr", "f.dcm", "sub"};
        const QStringList kAll = {"1.2.840.5", "IM0001", "a.nii", "b.nii.gz", "c.nrrd", "d.nhdr",
                                  "e.hdr", "f.dcm", "g.img", "head.dat", "notes.txt", "sub"};
        QStringList filters, asDat, asScan, asAll;
        whenModal([&](QWidget* active) {
            auto* dialog = qobject_cast<QFileDialog*>(active);
            if (dialog == nullptr) return;
            filters = dialog->nameFilters();
            auto* files = dialog->findChild<QFileSystemModel*>();
            dialog->setDirectory(dir);
            auto listed = [&]() {
                QStringList names;
                // What the dialog's views show: its proxy's rows, or the files' own without one.
                QAbstractProxyModel* proxy = dialog->proxyModel();
                QAbstractItemModel* shown = proxy != nullptr ? proxy : static_cast<QAbstractItemModel*>(files);
                const QModelIndex root = proxy != nullptr ? proxy->mapFromSource(files->index(dir))
                                                          : files->index(dir);
                for (int row = 0; row < shown->rowCount(root); ++row) {
                    names << shown->index(row, 0, root).data().toString();
                }
                names.sort();
                return names;
            };
            // The listing follows a new filter from the event loop: it is read once it shows
            // what is expected, or after five seconds.
            auto shownWith = [&](const QString& filter, const QStringList& expected) {
                dialog->selectNameFilter(filter);
                QTest::qWaitFor([&] { return listed() == expected; }, 5000);
                return listed();
            };
            asDat = shownWith(filters.value(0), kDat);
            asScan = shownWith(filters.value(1), kScan);
            asAll = shownWith(filters.value(2), kAll);
            dialog->reject();
        });
        f.triggerMenu(QStringLiteral("&Öffnen..."));
        QCOMPARE(filters, (QStringList{"Volume Data Files (*.dat)",
                                       "Scans (*.nii *.nii.gz *.hdr *.nrrd *.nhdr *.dcm *)",
                                       "All Files (*)"}));
        QCOMPARE(asDat, kDat);
        QCOMPARE(asScan, kScan);
        QCOMPARE(asAll, kAll);
    }

    // Every refusal: the error box with the converter's own line as detail, and nothing of the
    // window, the volume or the recent list changed.
    void refusalsShowTheImportersReasonAndChangeNothing_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"missing.nii", "garbage.nii", "garbage.nrrd", "zero-side.nhdr",
                                 "complex.nii", "too-long.nii", "no-images", "two-series",
                                 "mixed-sizes", "one-slice.nii", "not-dicom.dcm"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }
    void refusalsShowTheImportersReasonAndChangeNothing() {
        QFETCH(QString, name);
        MainDlgFixture f;
        QVERIFY(f.isReady());
        CMainDlg& d = f.dlg();
        const QString dir = f.dirPath();
        const QString path = dir + "/" + name;
        const std::string p = path.toStdString();
        if (name == "garbage.nii" || name == "garbage.nrrd" || name == "not-dicom.dcm") {
            std::ofstream(p) << "this is not an image\n";
        } else if (name == "zero-side.nhdr") {
            std::ofstream(p) << "NRRD0004\ntype: uchar\ndimension: 3\nsizes: 2 0 2\n"
                                "encoding: raw\ndata file: zero.raw\n";
            std::ofstream((dir + "/zero.raw").toStdString());
        } else if (name == "complex.nii") {
            std::vector<float> raw(16, 1.0f);
            QVERIFY(writeNifti(p, {2, 2, 2}, DT_COMPLEX64, raw.data(), 0, 0, {1, 1, 1},
                               NIFTI_FTYPE_NIFTI1_1));
        } else if (name == "too-long.nii") {
            std::vector<uint8_t> raw(40000, 7);
            QVERIFY(writeNifti(p, {40000, 1, 1}, DT_UINT8, raw.data(), 0, 0, {1, 1, 1},
                               NIFTI_FTYPE_NIFTI1_1));
        } else if (name == "one-slice.nii") {
            std::vector<uint8_t> raw(12, 7);
            QVERIFY(writeNifti(p, {4, 3, 1}, DT_UINT8, raw.data(), 0, 0, {1, 1, 1},
                               NIFTI_FTYPE_NIFTI1_1));
        } else if (name == "no-images") {
            QDir().mkpath(path);
            std::ofstream(p + "/readme.txt") << "no images here\n";
        } else if (name == "two-series") {
            writeSeries(path, kSeriesA, 3, 0, "a");
            writeSeries(path, kSeriesB, 3, 0, "b");
        } else if (name == "mixed-sizes") {
            writeSeries(path, kSeriesA, 3, 0, "a");
            DicomSlice odd;
            odd.seriesUid = kSeriesA;
            odd.columns = 5;
            odd.rows = 5;
            odd.pixels.assign(25, 0);
            odd.position = {0.0, 0.0, 7.0};
            QVERIFY(writeDicomSlice(p + "/odd.dcm", odd));
        }
        const Converted importer = runImporter({path}, dir + "/expected.dat");
        QVERIFY2(importer.samples.empty(), "the converter accepts this input");
        QVERIFY(importer.error.startsWith(QStringLiteral("tessaron-import: ")));
        const QString reason = importer.error.mid(int(qstrlen("tessaron-import: ")));

        QVERIFY(d.openFile(f.writePhantom("first.dat", 24, 20, 6)));
        d.getTransferFunctionCtrl().addPoint(100, 40, 0x0000FF);
        f.item<CSliderCtrl>(IDC_SLIDER_XY)->setPos(3);
        const WindowState before = WindowState::of(f);

        MessageBoxSeen box;
        MainDlgFixture::answerNextMessageBox(QStringLiteral("OK"), &box);
        QVERIFY(!d.openFile(p));
        QVERIFY(box.shown);
        QCOMPARE(box.text, QStringLiteral("Ein Fehler ist beim Laden der Volumsdaten aufgetreten."));
        QCOMPARE(box.caption, QStringLiteral("Information"));
        QCOMPARE(box.icon, int(QMessageBox::Critical));
        // The viewer has none of the converter's options, so its reason names none of them.
        QString expected = reason;
        expected.remove(QRegularExpression(
            QStringLiteral(" \\((try --bin|--allow-single-slice converts it anyway)\\)$")));
        expected.replace(QStringLiteral("choose one with --series"),
                         QStringLiteral("open one of its files to open its series"));
        QCOMPARE(box.detailedText, expected);
        QVERIFY2(!box.detailedText.contains(QStringLiteral(" --")), qPrintable(box.detailedText));
        QVERIFY(WindowState::of(f) == before);
        QCOMPARE(f.item<CStatic>(IDC_PROGRESS_LABEL)->getWindowText(), std::string("Progress"));
        QCOMPARE(f.item<CProgressCtrl>(IDC_PROGRESS)->getPos(), 0);
        QVERIFY(d.getOpenGLWnd().getGLWidget()->isVisible());
    }

    // Drops: one file or one folder opens as the open command does; two at once and a URL that
    // is no local file are refused with a message and change nothing.
    void drops_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("a file") << "file" << "";
        QTest::newRow("a folder") << "folder" << "";
        QTest::newRow("two files")
            << "two" << "Bitte nur eine Datei oder einen Ordner auf einmal ablegen.";
        QTest::newRow("a web address")
            << "remote" << "Nur Dateien und Ordner dieses Rechners können geöffnet werden.";
    }
    void drops() {
        QFETCH(QString, what);
        QFETCH(QString, refusal);
        MainDlgFixture f;
        QVERIFY(f.isReady());
        CMainDlg& d = f.dlg();
        const QString dir = f.dirPath();
        QVERIFY(d.openFile(f.writePhantom("first.dat", 24, 20, 6)));
        d.getTransferFunctionCtrl().addPoint(100, 40, 0x0000FF);
        const WindowState before = WindowState::of(f);
        const QString folder = dir + "/series";
        writeSeries(folder, kSeriesA, 4, 0, "a");
        const QString file = QString::fromStdString(f.writePhantom("second.dat", 12, 10, 9));

        QList<QUrl> urls;
        if (what == "file") urls << QUrl::fromLocalFile(file);
        if (what == "folder") urls << QUrl::fromLocalFile(folder);
        if (what == "two") urls << QUrl::fromLocalFile(file) << QUrl::fromLocalFile(folder);
        if (what == "remote") urls << QUrl(QStringLiteral("https://example.org/head.nii"));

        MessageBoxSeen box;
        std::unique_ptr<BoxCatcher> unexpected;
        if (!refusal.isEmpty()) {
            MainDlgFixture::answerNextMessageBox(QStringLiteral("OK"), &box);
        } else {
            unexpected = std::make_unique<BoxCatcher>();
        }
        QVERIFY(dropOnto(f.frame(), urls));
        // The open runs after the drop's event has returned.
        QVERIFY(WindowState::of(f) == before);
        if (!refusal.isEmpty()) {
            QVERIFY(QTest::qWaitFor([&] { return box.shown; }, 10000));
            QCOMPARE(box.text, refusal);
            QCOMPARE(box.icon, int(QMessageBox::Critical));
            settle();
            QVERIFY(WindowState::of(f) == before);
            QVERIFY(d.getOpenGLWnd().getGLWidget()->isVisible());
            return;
        }
        QVERIFY(QTest::qWaitFor([&] { return !(WindowState::of(f) == before); }, 60000));
        QVERIFY2(!unexpected->shown, qPrintable(unexpected->detail));
        const QString opened = what == "file" ? file : folder;
        QCOMPARE(RecentFiles::entries().first(), opened);
        QCOMPARE(f.frame()->windowTitle(),
                 QStringLiteral("Nebulith - ") + (what == "file" ? "second" : "series"));
        QCOMPARE(f.item<CSliderCtrl>(IDC_SLIDER_XY)->getRangeMax(), int(d.getVolData().getDimZ()));
        QCOMPARE(f.item<CSliderCtrl>(IDC_SLIDER_XY)->getPos(), 1);
        QCOMPARE(d.getTransferFunctionCtrl().getPointCount(), 0);
        QVERIFY(d.getOpenGLWnd().getGLWidget()->isVisible());
        if (what == "file") QCOMPARE(int(d.getVolData().getDimZ()), 9);
        if (what == "folder") QCOMPARE(int(d.getVolData().getDimX()), 6);
    }

    // The recent list: newest first, at most eight, kept across a restart; an entry that is gone
    // is drawn greyed and, when chosen, leaves the list with the error box.
    void recentFiles() {
        QStringList opened;
        {
            MainDlgFixture f;
            QVERIFY(f.isReady());
            for (int i = 0; i < 9; ++i) {
                const std::string path = f.writePhantom("v" + std::to_string(i) + ".dat", 8, 8, 4);
                QVERIFY(f.dlg().openFile(path));
                opened.prepend(QString::fromStdString(path));
            }
            // Opening one again moves it to the top instead of adding it twice.
            QVERIFY(f.dlg().openFile(opened[3].toStdString()));
            opened.move(3, 0);
            QStringList newest = opened.mid(0, 8);
            QCOMPARE(RecentFiles::entries(), newest);
            f.dlg().fillRecentMenu();
            QMenu* menu = f.dlg().getRecentMenu();
            QVERIFY(menu != nullptr);
            QCOMPARE(menu->actions().size(), 8);
            QVERIFY(menu->actions()[1]->text().endsWith(newest[1]));

            // A restart (a new window) finds the list as it was left; the file of the second
            // entry is gone.
            QVERIFY(QFile::remove(newest[1]));
            opened = newest;
            // Keep the files: the fixture's folder goes with it, so they are copied aside.
            const QString keep = QDir::tempPath() + "/tessaron-recent-test";
            QDir(keep).removeRecursively();
            QDir().mkpath(keep);
            for (int i = 0; i < opened.size(); ++i) {
                if (i == 1) continue;
                QFile::copy(opened[i], keep + "/" + QFileInfo(opened[i]).fileName());
            }
        }
        const QString keep = QDir::tempPath() + "/tessaron-recent-test";
        // The fixture's folder is gone now; the copies stand in for the existing files.
        QStringList stored = RecentFiles::entries();
        QCOMPARE(stored, opened);
        for (QString& entry : stored) {
            if (entry != opened[1]) entry = keep + "/" + QFileInfo(entry).fileName();
        }
        clearRecent();
        for (auto it = stored.crbegin(); it != stored.crend(); ++it) RecentFiles::add(*it);

        MainDlgFixture g;
        QVERIFY(g.isReady());
        QMenu* menu = g.dlg().getRecentMenu();
        QVERIFY(menu != nullptr);
        QCOMPARE(menu->actions().size(), 8);
        // Drawn greyed: the missing entry's text is lighter than its neighbours'.
        menu->popup(g.frame()->mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const QImage shot = menu->grab().toImage();
        auto darkest = [&](QAction* action) {
            const QRect r = menu->actionGeometry(action);
            int least = 255;
            for (int y = r.top(); y <= r.bottom(); ++y) {
                for (int x = r.left(); x <= r.right(); ++x) least = std::min(least, qGray(shot.pixel(x, y)));
            }
            return least;
        };
        QVERIFY2(darkest(menu->actions()[1]) > darkest(menu->actions()[0]) + 40,
                 qPrintable(QStringLiteral("%1 vs %2").arg(darkest(menu->actions()[1]))
                                .arg(darkest(menu->actions()[0]))));
        QCOMPARE(darkest(menu->actions()[2]), darkest(menu->actions()[0]));
        menu->hide();

        // Choosing the missing entry: the error box names it, and it leaves the list.
        MessageBoxSeen box;
        MainDlgFixture::answerNextMessageBox(QStringLiteral("OK"), &box);
        menu->actions()[1]->trigger();
        QVERIFY(box.shown);
        QCOMPARE(box.text, QStringLiteral("Ein Fehler ist beim Laden der Volumsdaten aufgetreten."));
        QVERIFY2(box.detailedText.contains(QFileInfo(stored[1]).fileName()),
                 qPrintable(box.detailedText));
        QStringList left = stored;
        left.removeAt(1);
        QCOMPARE(RecentFiles::entries(), left);
        QCOMPARE(g.frame()->windowTitle(), QStringLiteral("Tessaron - Nebulith"));
        settle();
        g.dlg().fillRecentMenu();
        QCOMPARE(menu->actions().size(), 7);

        // Choosing an existing entry opens it and puts it first.
        menu->actions()[2]->trigger();
        QCOMPARE(g.frame()->windowTitle(),
                 QStringLiteral("Nebulith - ") + QFileInfo(left[2]).completeBaseName());
        QCOMPARE(RecentFiles::entries().first(), left[2]);
        QDir(keep).removeRecursively();
    }
};

TESSARON_REGISTER_TEST(OpenScans, TestOpenScans);

#include "tst_OpenScans.moc"

#endif

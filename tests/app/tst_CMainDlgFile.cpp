// Keeping results in the viewer, on an X display: settings saved and loaded into a fresh window
// give every control and the full-quality frame back; malformed files are refused with their
// reason and change nothing; the viewer's full-quality frame and tessaron-render's picture from
// the saved file are the same pixels in every mode; "Bild speichern..." writes the cast image
// or the slice at voxel resolution; the presets menu applies presets and saves the user's own.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <memory>

#include "CMainDlg.h"
#include "MainDlgFixture.h"
#include "ModalDriver.h"
#include "PngImage.h"
#include "RayCaster.h"
#include "Resources.h"
#include "SettingsFile.h"
#include "SettingsHelpers.h"
#include "TestRegistry.h"
#include "WinDefs.h"

namespace {

// Everything a settings file covers, as the window shows and uses it: the controls, the
// editor's state, the ray caster's settings and view, and the transfer table.
struct WindowState {
    // Filled in a fixed order by state(): five buttons as "0" or "1", then the hit value slider,
    // the step size text and the image size text.
    QStringList controls;
    // Raw bytes: range start, range end and zoom level, then one start/end pair for each saved
    // zoom level, then density, colour and alpha of each point.
    QByteArray editor;
    // Hit value, filter and light as three ints, followed by the view matrix. The cast mode is not
    // in here; the mode buttons in controls stand for it.
    QByteArray caster;
    QByteArray table;
    // Compares all four members, so one differing byte or text makes two states unequal.
    bool operator==(const WindowState&) const = default;
};

// Copies the bytes, so the result stays valid after the source changes or its window is gone.
QByteArray bytesOf(const void* data, size_t size) {
    return QByteArray(static_cast<const char*>(data), qsizetype(size));
}

}  // namespace

// Each test row works on its own window, built by init() and destroyed by cleanup(). The helpers
// drive that window through its controls, and state() and highQualityFrame() take the copies that
// the tests compare.
class TestMainDlgFile : public QObject {
    Q_OBJECT

private:
    // Owns the window under test and the folder its files are written to. Both go when it is
    // reset, so references from dlg() or renderer() must not be kept across newWindow().
    std::unique_ptr<MainDlgFixture> fixture;
    // The phantom in the current fixture's folder, set again by newWindow(). The command line
    // renderer is given the same file.
    std::string volumePath;

    CMainDlg& dlg() { return fixture->dlg(); }
    // Gives null when the id belongs to another kind of widget. The callers use the result without
    // a check, so the id must match the helper.
    QSlider* slider(int id) { return qobject_cast<QSlider*>(fixture->widget(id)); }
    QComboBox* combo(int id) { return qobject_cast<QComboBox*>(fixture->widget(id)); }
    QAbstractButton* button(int id) { return qobject_cast<QAbstractButton*>(fixture->widget(id)); }
    ViewRenderer& renderer() { return dlg().getOpenGLWnd().getViewRenderer(); }
    // Names a file in the current fixture's folder; a path taken before newWindow() points into
    // the folder of the old fixture.
    std::string path(const char* name) { return (fixture->dirPath() + "/" + name).toStdString(); }

    void newWindow() {
        // The old window is destroyed before the new one is built. Assigning alone would build the
        // new fixture first, and two windows would exist at the same time.
        fixture.reset();
        fixture = std::make_unique<MainDlgFixture>();
        QVERIFY(fixture->isReady());
        // The depth of 24 differs from the other two sizes, so a YZ slice (32 x 24) can be told
        // from an XY slice (32 x 32).
        volumePath = fixture->writePhantom("head.dat", 32, 32, 24);
        QVERIFY(dlg().openFile(volumePath));
        fixture->runIdle();
    }

    void showRendering() {
        settings::click(
            qobject_cast<QAbstractButton*>(dlg().getRenderingGroup().getTitleBox().getSafeHwnd()));
        fixture->runIdle();
    }

    // A drag in the view: several rotation steps, as the mouse gives them.
    // As the view window does on each drag step: rotate, first-hit mode, ask for a preview.
    void dragView(const std::vector<QPoint>& path) {
        for (const QPoint& p : path) {
            renderer().mouseRotate(p.x(), p.y(), true);
            RayCaster::instance()->setMode(1);
            renderer().requestRedraw(false);
        }
        // Idle work runs once after the last step, so what it draws belongs to the final rotation.
        fixture->runIdle();
    }

    // The user's edits: a zoom, three points, composite with filter and light, a step, a size,
    // a released hit value and a turned view.
    void editSession() {
        showRendering();
        CTransferFunctionCtrl& editor = dlg().getTransferFunctionCtrl();
        const int w = editor.width();
        // Selects the range from one eighth to seven eighths of the width and zooms once, which
        // leaves one entry on the zoom stack.
        editor.setSelectionStart(w / 8);
        editor.setSelectionEnd(w * 7 / 8);
        editor.zoomToSelection();
        // The points are placed after the zoom, so their x positions are read in the zoomed range.
        // The three x positions lie far apart, at 1/5, 1/2 and 4/5 of the width, and the round
        // trip test counts on three separate points.
        editor.addPoint(w / 5, editor.height() - 10, 0x3050C0);
        editor.addPoint(w / 2, editor.height() / 2, 0x20A0F0);
        editor.addPoint(w * 4 / 5, 7, 0xF0F0F0);
        settings::click(button(IDC_COMPOSITE));
        settings::click(button(IDC_TRILINEAR));
        settings::click(button(IDC_USE_LIGHT));
        QVERIFY(settings::chooseItem(combo(IDC_STEP_SIZE), QStringLiteral("0.50")));
        QVERIFY(settings::chooseItem(combo(IDC_IMAGE_SIZE), QStringLiteral("64")));
        settings::dragThumb(slider(IDC_HIT_VALUE), {2048, 2049, 2050});
        // The drag sets the ray caster to mode 1 although composite was clicked before. state() is
        // not disturbed by this, because it reads the mode from the buttons.
        dragView({{100, 100}, {104, 101}, {109, 97}, {115, 90}, {118, 91}});
    }

    WindowState state() {
        WindowState s;
        // The order of the ids fixes the order of the strings, so two snapshots can be compared
        // entry by entry.
        for (int id :
             {IDC_FIRST_HIT, IDC_MAX_INTENSITY, IDC_COMPOSITE, IDC_TRILINEAR, IDC_USE_LIGHT}) {
            s.controls << QString::number(button(id)->isChecked());
        }
        s.controls << QString::number(slider(IDC_HIT_VALUE)->value())
                   << combo(IDC_STEP_SIZE)->currentText() << combo(IDC_IMAGE_SIZE)->currentText();
        const CTransferFunctionCtrl& editor = dlg().getTransferFunctionCtrl();
        const int zoom[3] = {editor.getRangeStart(), editor.getRangeEnd(), editor.getZoomLevel()};
        s.editor = bytesOf(zoom, sizeof zoom);
        // Adds the range stored for each zoom level below the current one. At zoom level 1 this is
        // one pair; without a zoom nothing is added.
        for (int level = 0; level < editor.getZoomLevel(); ++level) {
            const int saved[2] = {editor.getZoomStart(level), editor.getZoomEnd(level)};
            s.editor += bytesOf(saved, sizeof saved);
        }
        for (int i = 0; i < editor.getPointCount(); ++i) {
            const ControlPoint& p = editor.getPoints()[i];
            // The fields are added one at a time instead of the whole struct, so padding bytes
            // with arbitrary content cannot make equal points differ.
            s.editor += bytesOf(&p.density, sizeof p.density) +
                        bytesOf(&p.colour, sizeof p.colour) + bytesOf(&p.alpha, sizeof p.alpha);
        }
        const RayCaster* caster = RayCaster::instance();
        // The filter and light settings are widened to int, so the three values form one block
        // without gaps.
        const int values[3] = {caster->getHitValue(), caster->getTrilinear(), caster->getLight()};
        // The matrix is compared bit for bit, without a tolerance: a view that loses its last
        // digit in the file counts as changed.
        s.caster = bytesOf(values, sizeof values) +
                   bytesOf(caster->getViewMatrix().m, sizeof caster->getViewMatrix().m);
        s.table =
            bytesOf(dlg().getVolData().getTransferTable(), sizeof(TransferEntry) * kDensityCount);
        return s;
    }

    // The full-quality frame of "High Quality", as the ray caster holds it.
    QByteArray highQualityFrame() {
        // The click asks for the frame and the idle run lets it be cast; reading the image before
        // that would give the previous one.
        settings::click(button(IDC_HIGH_QUALITY));
        fixture->runIdle();
        const RayCaster* caster = RayCaster::instance();
        // Four bytes per pixel, copied because a later cast may replace the image. The width is
        // widened to size_t first, so the product is not formed in int.
        return bytesOf(caster->getImage(),
                       size_t(caster->getImageWidth()) * caster->getImageHeight() * 4);
    }

private slots:
    // Qt Test calls this before every test function and every data row, so no row sees the edits
    // of another.
    void init() { newWindow(); }
    // Runs after a failed test as well, so its window does not stay open for the next one.
    void cleanup() { fixture.reset(); }

    void roundTripRestoresEveryControlAndTheFrame() {
        editSession();
        const QByteArray frame = highQualityFrame();
        // 64 * 64 * 4 = 16384 bytes, which shows that the chosen image size reached the cast and
        // that this is not a 128 x 128 preview.
        QCOMPARE(frame.size(), 64 * 64 * 4);
        const WindowState saved = state();
        // Makes sure the session really left a zoom and three points. With an empty editor the
        // comparison after loading would prove little.
        QVERIFY(dlg().getTransferFunctionCtrl().getZoomLevel() == 1);
        QVERIFY(dlg().getTransferFunctionCtrl().getPointCount() == 3);
        const std::string file = path("kept.json");
        std::string error;
        QVERIFY2(dlg().saveSettingsTo(file, error), error.c_str());
        // Kept beyond this window, whose folder goes with it.
        QTemporaryDir kept;
        const QString keptDir = kept.path();
        QVERIFY(QFile::copy(QString::fromStdString(file), keptDir + "/kept.json"));

        newWindow();  // a fresh program (new ray caster) on the same volume
        // The new window must differ from the saved state first; otherwise the equality below
        // could hold without anything being loaded.
        QVERIFY(!(state() == saved));
        QVERIFY2(dlg().loadSettingsFrom((keptDir + "/kept.json").toStdString(), error),
                 error.c_str());
        const WindowState loaded = state();
        // The parts are compared one by one, so a failure tells which of them was not restored.
        QCOMPARE(loaded.controls, saved.controls);
        QVERIFY2(loaded.editor == saved.editor, "the editor's range, zoom stack and points");
        QVERIFY2(loaded.caster == saved.caster, "hit value, filter, light and view matrix bits");
        QVERIFY2(loaded.table == saved.table, "the transfer table");
        showRendering();
        // Also covers what the snapshot leaves out, such as the cast mode: a wrong mode after
        // loading would show in the pixels.
        QVERIFY2(highQualityFrame() == frame, "the full-quality frame must be the same bytes");
    }

    void malformedFilesAreRefusedAndChangeNothing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        // The text of default settings, from which most rows are made by changing one place. The
        // replaced strings must match this text exactly. If its defaults or spacing change,
        // replace() does nothing, the file stays valid and the row fails because loading succeeds.
        const QString valid = QString::fromStdString(SettingsFile::toText(RenderSettings{}));
        // Cut off after the comma, so parsing fails before any value can be looked at.
        QTest::newRow("not JSON") << "{\"version\": 1,"
                                  << "Kein gültiges JSON";
        // QString(valid) makes a copy, because replace() changes the string it is called on and
        // the later rows need the valid text.
        QTest::newRow("version 2")
            << QString(valid).replace("\"version\": 1", "\"version\": 2") << "Version 2";
        QTest::newRow("hit value 5000")
            << QString(valid).replace("\"hitValue\": 2047", "\"hitValue\": 5000") << "hitValue";
        QTest::newRow("step 0.3") << QString(valid).replace("\"step\": 1.0", "\"step\": 0.3")
                                  << "step";
        // Builds 31 points with densities 0, 100, 200 up to 3000. They are distinct and rising, so
        // the number of points is what breaks the rule: one more than the 30 named in the reason.
        QString points = "\"points\": [";
        for (int i = 0; i < 31; ++i) {
            // The comma goes before each point except the first, which keeps the list valid JSON.
            points += QString(i ? ", " : "") + "{\"density\": " + QString::number(i * 100) +
                      ", \"colour\": \"#102030\", \"alpha\": 0.5}";
        }
        QTest::newRow("31 points")
            << QString(valid).replace("\"points\": []", points + "]") << "höchstens 30 Punkte";
        // Turns the first matrix element from 1.0 into 3.0, which stretches one axis. The search
        // text includes the line break and the indentation of the written file.
        QTest::newRow("view not a rotation")
            << QString(valid).replace("\"view\": [\n    1.0", "\"view\": [\n    3.0")
            << "keine Drehung";
    }

    void malformedFilesAreRefusedAndChangeNothing() {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        // Starts from edited values, so a load that fell back to defaults or applied only part of
        // the file would show as a change.
        editSession();
        const WindowState before = state();
        const std::string file = path("bad.json");
        QFile out(QString::fromStdString(file));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
        // Closing flushes the text to disk before the window reads the file.
        out.close();
        std::string error;
        QVERIFY(!dlg().loadSettingsFrom(file, error));
        QVERIFY2(QString::fromStdString(error).contains(reason), error.c_str());
        // The bad value may stand behind good ones in the file, so this holds only if nothing is
        // applied before the whole file has been accepted.
        QVERIFY(state() == before);

        // Through the menu: the file dialog, then the error box with the reason.
        MessageBoxSeen box;
        // Loads the same file a second time, now as the user does, and records the message box
        // that follows.
        chooseFileThroughMenu(QStringLiteral("Einstellungen laden..."), file, &box);
        QVERIFY(box.shown);
        QVERIFY2(box.text.startsWith("Die Einstellungen wurden nicht geladen:\n") &&
                     box.text.contains(reason),
                 qPrintable(box.text));
        QCOMPARE(box.caption, QStringLiteral("Fehler"));
        QVERIFY(state() == before);
    }

    void viewerFrameEqualsTessaronRender_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("trilinear");
        QTest::addColumn<bool>("light");
        // Three modes, with and without filter, with and without light: 12 rows, with names such
        // as "composite, filter, light".
        for (int mode : {IDC_FIRST_HIT, IDC_MAX_INTENSITY, IDC_COMPOSITE}) {
            for (bool trilinear : {false, true}) {
                for (bool light : {false, true}) {
                    const QString name = QString("%1%2%3")
                                             .arg(mode == IDC_FIRST_HIT       ? "first hit"
                                                  : mode == IDC_MAX_INTENSITY ? "max intensity"
                                                                              : "composite")
                                             .arg(trilinear ? ", filter" : "")
                                             .arg(light ? ", light" : "");
                    QTest::newRow(qPrintable(name)) << mode << trilinear << light;
                }
            }
        }
    }

    void viewerFrameEqualsTessaronRender() {
        QFETCH(int, mode);
        QFETCH(bool, trilinear);
        QFETCH(bool, light);
        showRendering();
        CTransferFunctionCtrl& editor = dlg().getTransferFunctionCtrl();
        editor.addPoint(editor.width() / 4, editor.height() - 20, 0x4060E0);
        editor.addPoint(editor.width() * 3 / 4, 20, 0xE0E0E0);
        // The two boxes are clicked only when the row wants them; otherwise the setting of the new
        // window stays.
        settings::click(button(mode));
        if (trilinear) settings::click(button(IDC_TRILINEAR));
        if (light) settings::click(button(IDC_USE_LIGHT));
        QVERIFY(settings::chooseItem(combo(IDC_IMAGE_SIZE), QStringLiteral("64")));
        settings::dragThumb(slider(IDC_HIT_VALUE), {1900, 1800, 1700});
        dragView({{50, 50}, {57, 52}, {61, 60}, {70, 64}});
        // Called for its effect, the result is not needed. The drag left a preview on display, and
        // saveImageTo() would write that at 128 x 128 instead of the full-quality frame at 64 x
        // 64.
        highQualityFrame();
        const std::string png = path("viewer.png"), json = path("viewer.json");
        std::string error;
        QVERIFY2(dlg().saveImageTo(png, error), error.c_str());
        QVERIFY2(dlg().saveSettingsTo(json, error), error.c_str());

        QProcess render;
        // The other program runs in its own process and gets just the volume and the settings
        // file. Everything that shapes the picture must therefore be in that file.
        render.start(
            QStringLiteral(TESSARON_RENDER_BIN),
            {QString::fromStdString(volumePath), "--settings", QString::fromStdString(json), "-o",
             QString::fromStdString(path("cli.png")), "--quiet"});
        // Waits up to 60 seconds; it also returns false when the program could not be started.
        QVERIFY(render.waitForFinished(60000));
        QCOMPARE(render.exitCode(), 0);
        PngImage viewer, cli;
        QVERIFY(viewer.read(png));
        QVERIFY(cli.read(path("cli.png")));
        QCOMPARE(viewer.width, 64);
        QCOMPARE(cli.width, viewer.width);
        QCOMPARE(cli.height, viewer.height);
        QVERIFY2(cli.pixels == viewer.pixels, "tessaron-render must give the viewer's pixels");
        // Counts pixels with any non-zero channel, three bytes per pixel. Two black pictures would
        // be equal too, so more than 64 * 64 / 10 = 409 lit pixels are required.
        int lit = 0;
        for (size_t i = 0; i < viewer.pixels.size(); i += 3) {
            lit += (viewer.pixels[i] | viewer.pixels[i + 1] | viewer.pixels[i + 2]) != 0;
        }
        QVERIFY2(lit > 64 * 64 / 10, "the frame must show the volume");
    }

    void savedPictureIsTheCastImageOrTheSliceAtVoxelResolution() {
        CTransferFunctionCtrl& editor = dlg().getTransferFunctionCtrl();
        editor.addPoint(editor.width() / 3, editor.height() / 2, 0x2080F0);
        std::string error;
        // The slice display: XY slice 5, then YZ slice 0, at the volume's own resolution.
        settings::dragThumb(slider(1006), {2, 3, 4, 5, 6});
        fixture->runIdle();
        // The slider was released at 6 and the slice index is 5: the slider counts from one, the
        // index from zero.
        QCOMPARE(renderer().getSliceIndex(), 5);
        const VolData& volume = dlg().getVolData();
        const TransferEntry* table = volume.getTransferTable();
        // Axis 1 is the XY slice already on display, axis 2 the YZ slice chosen by its radio
        // button.
        for (int axis : {1, 2}) {
            if (axis == 2) {
                settings::click(button(IDC_RADIO_YZ));
                fixture->runIdle();
            }
            const std::string file = path("slice.png");
            QVERIFY2(dlg().saveImageTo(file, error), error.c_str());
            PngImage slice;
            QVERIFY(slice.read(file));
            QCOMPARE(slice.width, axis == 1 ? 32 : 32);
            // In the XY slice the rows run along y (32), in the YZ slice along z (24). The columns
            // are 32 wide in both.
            QCOMPARE(slice.height, axis == 1 ? 32 : 24);
            // Read from the renderer, so the expected voxels come from the slice that was saved.
            const int index = renderer().getSliceIndex();
            int coloured = 0;
            for (int row = 0; row < slice.height; ++row) {
                for (int column = 0; column < slice.width; ++column) {
                    // The arguments are x, y, z. For XY the column is x and the row is y; for YZ
                    // the index is x, the column is y and the row is z.
                    const int density = axis == 1 ? volume.getVoxel(column, row, index)
                                                  : volume.getVoxel(index, column, row);
                    const uint8_t* p = slice.row(row) + 3 * column;
                    const TransferEntry& e = table[density];
                    QVERIFY(p[0] == e.red && p[1] == e.green && p[2] == e.blue);
                    // Counts pixels whose red and green differ, which a plain grey picture cannot
                    // have.
                    coloured += e.red != e.green;
                }
            }
            // Asked of the XY slice alone, since YZ slice 0 lies at the border of the volume and
            // need not hold coloured voxels.
            if (axis == 1) QVERIFY2(coloured > 0, "the slice must go through the table");
        }
        // The ray-cast display: a full-quality frame at its cast size, top row = last image row.
        showRendering();
        QVERIFY(settings::chooseItem(combo(IDC_IMAGE_SIZE), QStringLiteral("256")));
        const QByteArray frame = highQualityFrame();
        const std::string file = path("frame.png");
        QVERIFY2(dlg().saveImageTo(file, error), error.c_str());
        PngImage picture;
        QVERIFY(picture.read(file));
        QCOMPARE(picture.width, 256);
        QCOMPARE(picture.height, 256);
        for (int row = 0; row < 256; ++row) {
            for (int column = 0; column < 256; ++column) {
                // The picture file starts at the top and the ray caster's image at the bottom, so
                // image row 0 is compared with picture row 255.
                const uint8_t* p = picture.row(255 - row) + 3 * column;
                // The image has four bytes per pixel, the picture three. Row 1, column 2 starts at
                // byte 4 * (256 + 2) = 1032 in the image and at byte 6 of its picture row.
                const char* q = frame.constData() + 4 * (row * 256 + column);
                // char may be signed, so a channel of 200 would read as -56; the cast to uint8_t
                // makes both sides comparable.
                QVERIFY(p[0] == uint8_t(q[0]) && p[1] == uint8_t(q[1]) && p[2] == uint8_t(q[2]));
            }
        }
        // A preview is saved at 128 x 128.
        dragView({{10, 10}, {14, 12}});
        // Writes over the earlier picture of the same name, so the width read next also shows that
        // the file was replaced.
        QVERIFY2(dlg().saveImageTo(file, error), error.c_str());
        QVERIFY(picture.read(file));
        QCOMPARE(picture.width, 128);
        // An unwritable target is refused with the reason, and nothing is left behind.
        QVERIFY(!dlg().saveImageTo(path("missing/frame.png"), error));
        QVERIFY(!error.empty());
    }

    void presetsMenuAppliesPresetsAndSavesTheUsersOwn() {
        // Sends the standard paths to Qt's test locations, so the user's own presets are neither
        // listed nor deleted. It has to come before the preset folder is asked for.
        QStandardPaths::setTestModeEnabled(true);
        // Removes presets left by an earlier run. A failed check returns from the test before the
        // removal at its end.
        QDir(QString::fromStdString(CMainDlg::userPresetFolder())).removeRecursively();
        // The window from init() was built before the switch to the test folder, so it is replaced
        // by one that starts with the emptied folder.
        newWindow();
        QMenu* menu = presetsMenu();
        QVERIFY(menu != nullptr);
        QStringList items;
        for (QAction* a : menu->actions()) items << (a->isSeparator() ? "-" : a->text());
        // Compares the full list in order, so an unexpected user preset would fail here as well.
        QCOMPARE(items, (QStringList{"CT Angiographie", "CT Knochen", "CT Lunge", "CT Weichteile",
                                     "Maximale Intensität", "MR Standard", "-",
                                     "Als Voreinstellung speichern..."}));
        showRendering();
        dragView({{30, 30}, {36, 33}});
        // A copy, not a reference, so it keeps the view as it was before the preset is applied.
        const Matrix4 view = RayCaster::instance()->getViewMatrix();
        fixture->triggerMenu(QStringLiteral("CT Knochen"));
        QVERIFY(button(IDC_FIRST_HIT)->isChecked());
        QVERIFY(!button(IDC_COMPOSITE)->isChecked());
        QVERIFY(button(IDC_TRILINEAR)->isChecked() && button(IDC_USE_LIGHT)->isChecked());
        // The slider stands one above the hit value in use: 1401 on the control means 1400 in the
        // ray caster.
        QCOMPARE(slider(IDC_HIT_VALUE)->value(), 1401);
        QCOMPARE(RayCaster::instance()->getHitValue(), 1400);
        QCOMPARE(dlg().getTransferFunctionCtrl().getPointCount(), 1);
        QVERIFY2(std::memcmp(view.m, RayCaster::instance()->getViewMatrix().m, sizeof view.m) == 0,
                 "a preset keeps the view");

        // "Als Voreinstellung speichern...": the name typed into the question.
        settings::click(button(IDC_MAX_INTENSITY));
        // Set up before the menu command, because the question is modal and the command does not
        // return until it is closed.
        whenModal([](QWidget* active) {
            auto* input = qobject_cast<QInputDialog*>(active);
            if (input == nullptr) return;
            input->setTextValue(QStringLiteral("Meine MIP"));
            input->accept();
        });
        fixture->triggerMenu(QStringLiteral("Als Voreinstellung speichern..."));
        items.clear();
        // The menu is looked up again, because saving a preset may have rebuilt it and the old
        // pointer could be stale.
        for (QAction* a : presetsMenu()->actions()) items << (a->isSeparator() ? "-" : a->text());
        QVERIFY2(items.contains("Meine MIP"), qPrintable(items.join(", ")));
        // The space in the name becomes a hyphen in the file name, while the menu shows the name
        // as it was typed.
        QVERIFY(QFile::exists(QString::fromStdString(CMainDlg::userPresetFolder()) +
                              "/Meine-MIP.json"));
        // Goes back to first hit in between. Without this the window would still be in maximum
        // intensity mode, and the check after "Meine MIP" would pass without the preset doing
        // anything.
        fixture->triggerMenu(QStringLiteral("CT Knochen"));
        QVERIFY(button(IDC_FIRST_HIT)->isChecked());
        fixture->triggerMenu(QStringLiteral("Meine MIP"));
        QVERIFY(button(IDC_MAX_INTENSITY)->isChecked());
        QDir(QString::fromStdString(CMainDlg::userPresetFolder())).removeRecursively();
        // The test mode holds for the whole process, so it is switched off for the tests that run
        // later.
        QStandardPaths::setTestModeEnabled(false);
    }

    // "Bild speichern..." and "Einstellungen speichern..." open a save dialog that asks before
    // it overwrites a file; cancelling it writes nothing.
    void saveDialogsAskBeforeOverwriting_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("picture") << "Bild speichern..."
                                 << "png";
        QTest::newRow("settings") << "Einstellungen speichern..."
                                  << "json";
    }

    void saveDialogsAskBeforeOverwriting() {
        QFETCH(QString, item);
        QFETCH(QString, suffix);
        // All start as false, so a dialog that never appears fails the checks below instead of
        // passing unnoticed. The lambda writes to them by reference while triggerMenu() is still
        // running.
        bool seen = false, save = false, confirms = false;
        QString defaultSuffix;
        whenModal([&](QWidget* active) {
            auto* dialog = qobject_cast<QFileDialog*>(active);
            if (dialog == nullptr) return;
            seen = true;
            save = dialog->acceptMode() == QFileDialog::AcceptSave;
            // The option is a negative one: the dialog asks before overwriting when
            // DontConfirmOverwrite is not set.
            confirms = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
            defaultSuffix = dialog->defaultSuffix();
            // Cancels the dialog, which also lets the menu command return.
            dialog->reject();
        });
        const QStringList before = QDir(fixture->dirPath()).entryList(QDir::Files);
        fixture->triggerMenu(item);
        QVERIFY(seen);
        QVERIFY(save);
        QVERIFY(confirms);
        QCOMPARE(defaultSuffix, suffix);
        // The same file names before and after mean that the cancelled command created nothing in
        // the fixture's folder.
        QCOMPARE(QDir(fixture->dirPath()).entryList(QDir::Files), before);
    }

private:
    QMenu* presetsMenu() {
        for (QAction* top : dlg().getMenuBar()->actions()) {
            // The text of the menu includes the ampersand that marks its shortcut key, so it has
            // to be part of the comparison. A missing menu gives null.
            if (top->text() == QStringLiteral("&Voreinstellungen")) return top->menu();
        }
        return nullptr;
    }

    // A command of the menu whose file dialog gets a typed path and confirms it; a message box
    // after it is answered with OK and recorded.
    void chooseFileThroughMenu(const QString& item, const std::string& file, MessageBoxSeen* box) {
        // Captured by value in the lambda below, as is the box pointer. The record that the
        // pointer refers to must outlive the menu command.
        const QString name = QString::fromStdString(file);
        whenModal([name, box](QWidget* active) {
            auto* fileDialog = qobject_cast<QFileDialog*>(active);
            if (fileDialog == nullptr) return;
            // Prepared before the dialog is confirmed, because the message box can open as soon as
            // the file name is accepted. Nothing is prepared when the caller passes null.
            if (box != nullptr) MainDlgFixture::answerNextMessageBox(QStringLiteral("OK"), box);
            // Finds the name field by the object name it has in Qt's own file dialog; a native
            // system dialog has no such child widget.
            auto* edit = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            edit->clear();
            fileDialog->activateWindow();
            // The paste and the Return key go to the focused field, so the dialog has to be the
            // active window first.
            QTest::qWaitForWindowActive(fileDialog);
            edit->setFocus();
            // The whole path arrives in one paste, which replaces whatever was on the clipboard.
            QGuiApplication::clipboard()->setText(name);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            // Return may close and delete the dialog. The guarded pointer turns null then, so the
            // lines below do not touch a deleted object.
            QPointer<QFileDialog> guard(fileDialog);
            QTest::keyClick(edit, Qt::Key_Return);
            // Gives the dialog up to five seconds to close. If it is still open after that it is
            // cancelled, so that the menu command can return and the test fails instead of
            // hanging.
            if (!guard.isNull() &&
                !QTest::qWaitFor([&] { return guard.isNull() || !guard->isVisible(); }, 5000)) {
                guard->reject();
            }
        });
        // Comes last, since it blocks while the dialog is open and the handler above must already
        // be waiting.
        fixture->triggerMenu(item);
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code is included after it.
TESSARON_REGISTER_TEST(CMainDlgFile, TestMainDlgFile);

#include "tst_CMainDlgFile.moc"

// The main dialog on an X display: the start state of every control, the anchored layout when
// the dialog grows, the about box, both exits with both answers, the minimised icon's position,
// and the open command (good volumes, a cancelled and a failed open, a second open over the
// ray-cast display, the title from any folder) driven through the menu and the file dialog.
#include <QAction>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QTranslator>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QOpenGLWidget>
#include <QPushButton>
#include <QTest>
#include <QRegularExpression>
#include <QTimer>

#include "CComboBox.h"
#include "CProgressCtrl.h"
#include "QtTranslations.h"
#include "CSliderCtrl.h"
#include "CStatic.h"
#include "MainDlgFixture.h"
#include "RayCaster.h"
#include "Resources.h"
#include "TestRegistry.h"
#include "TextureManager.h"
#include "WinDefs.h"

namespace {

// A volume whose XY slice 0 is white (density 4095 through the default grey ramp) and every
// other slice black, so a bright view proves that slice 0 is shown.
std::vector<int16_t> brightFirstSlice(int dimX, int dimY, int dimZ) {
    // The cast of dimX makes the whole product size_t, so a large volume cannot overflow int.
    // Samples run x first, then y, then z, which is why the first dimX * dimY of them are exactly
    // slice 0. For 40 x 30 x 1 that is 1200 samples, the whole volume.
    std::vector<int16_t> samples(size_t(dimX) * dimY * dimZ, 0);
    std::fill(samples.begin(), samples.begin() + size_t(dimX) * dimY, int16_t(4095));
    return samples;
}

// A click on a check or radio button where its box and text are (a click far right of the
// text, inside the widget, misses the button).
void clickOnText(QWidget* button) {
    // The click lands 8 pixels from the left edge at mid height, or at the middle if the widget is
    // narrower than 16: a width of 100 gives x = 8, a width of 10 gives x = 5, so the point stays
    // inside the widget.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier,
                      QPoint(std::min(8, button->width() / 2), button->height() / 2));
}

// The rectangle is relative to the widget's parent, so two readings taken around a resize differ
// only by what the layout did inside that parent.
QRect geometryOf(QWidget* widget) {
    return widget->geometry();
}

// The about box, when it is the active modal window: its texts and whether it had an icon.
struct AboutSeen {
    // Counts the timer ticks that found the box. A value of 1 means that one box opened and the
    // first tick that saw it also closed it; 0 means that none appeared.
    int shown = 0;
    QString title;
    QStringList texts;
    bool hasIcon = false;
    // Sampled while the box is open and left false if no box appears, so it can prove that the
    // view stays visible behind the box.
    bool viewVisible = false;
};

}  // namespace

// Qt Test runs each private slot as a test and repeats a slot x once per row of x_data, so the two
// names have to match, as must column names and types with the QFETCH lines. A slot that needs a
// dialog builds its own fixture. Q_OBJECT in a source file is what makes the moc include at the
// end necessary.
class TestMainDlg : public QObject {
    Q_OBJECT

private:
    // Answers the about box, if one opens while the call runs: records it and presses OK.
    static void watchAboutBox(MainDlgFixture& f, AboutSeen& seen, QTimer& timer) {
        // The box runs its own event loop, and the call that opened it does not return until it
        // closes; the timer keeps firing inside that loop, so this lambda can answer it. It holds
        // f and seen by reference, so both must outlive the timer. Callers declare the timer last,
        // so it is destroyed first.
        QObject::connect(&timer, &QTimer::timeout, [&f, &seen] {
            // With no modal window the pointer is null, and qobject_cast passes null through, so
            // the single null test below covers both "nothing open" and "open, but not a dialog".
            // The title check then keeps other dialogs from being clicked away.
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (box == nullptr || box->windowTitle() != QStringLiteral("Info über Tessaron")) {
                return;
            }
            ++seen.shown;
            seen.title = box->windowTitle();
            // The search covers nested children too, so labels inside inner layouts or frames
            // count. Empty labels are left out of the texts, and a single label with a pixmap is
            // enough for the icon.
            for (QLabel* label : box->findChildren<QLabel*>()) {
                if (!label->text().isEmpty()) seen.texts << label->text();
                if (!label->pixmap().isNull()) seen.hasIcon = true;
            }
            // Must be read before OK is pressed, because afterwards the box is gone and the value
            // would describe the state after it.
            seen.viewVisible = f.dlg().getOpenGLWnd().getGLWidget()->isVisible();
            for (QPushButton* button : box->findChildren<QPushButton*>()) {
                if (button->text() == QStringLiteral("OK")) {
                    // The click ends the box, so the handler returns at once instead of walking on
                    // through the buttons of a closing dialog.
                    QTest::mouseClick(button, Qt::LeftButton);
                    return;
                }
            }
        });
        // The timer repeats because the box may not be up at the first tick. Ticks without it do
        // nothing, and the caller stops the timer once the command has returned.
        timer.start(10);
    }

private slots:
    // --- Start -----------------------------------------------------------------------------

    void startStateOfTheControls_data() {
        // Each row streams its values in the order of these columns and with exactly these types,
        // which is why the BST_ constants are converted to int.
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("check");  // -2: not a check control
        // Controls are disabled before a volume is open but already carry their check state.
        // "Slices", "XY" and "First Hit" can all be checked at once because each is the choice of
        // a different radio group.
        QTest::newRow("1005 Slices") << 1005 << false << true << int(BST_CHECKED);
        QTest::newRow("1012 XY") << 1012 << false << true << int(BST_CHECKED);
        QTest::newRow("1013 YZ") << 1013 << false << true << int(BST_UNCHECKED);
        QTest::newRow("1014 XZ") << 1014 << false << true << int(BST_UNCHECKED);
        QTest::newRow("1006") << 1006 << false << true << -2;
        QTest::newRow("1010") << 1010 << false << true << -2;
        QTest::newRow("1011") << 1011 << false << true << -2;
        QTest::newRow("1015 Rendering") << 1015 << false << true << int(BST_UNCHECKED);
        QTest::newRow("1023 First Hit") << 1023 << false << true << int(BST_CHECKED);
        QTest::newRow("1025 Max Intensity") << 1025 << false << true << int(BST_UNCHECKED);
        QTest::newRow("1026 Composite") << 1026 << false << true << int(BST_UNCHECKED);
        QTest::newRow("1027 Trilinear Filter") << 1027 << false << true << int(BST_UNCHECKED);
        QTest::newRow("1028 Use Light") << 1028 << false << true << int(BST_UNCHECKED);
        QTest::newRow("1024 Hitvalue") << 1024 << false << true << -2;
        QTest::newRow("1035 Step Size") << 1035 << false << true << -2;
        QTest::newRow("1036 Img Size") << 1036 << false << true << -2;
        for (int id : {1022, 1032, 1033, 1034, 1037, 1039}) {
            QTest::newRow(qPrintable(QString::number(id))) << id << false << true << -2;
        }
        QTest::newRow("1002 Transfereinstellungen") << 1002 << false << true << -2;
        QTest::newRow("1004 editor") << 1004 << false << true << -2;
        QTest::newRow("1017 info label") << 1017 << false << true << -2;
        // Apart from the hidden placeholder, this is the only row that expects an enabled control
        // before a volume is open.
        QTest::newRow("1016 Einstellungen") << 1016 << true << true << -2;
        // The placeholder stays hidden because it only lends its rectangle to the view window,
        // which startStateOfTheDialog compares with it.
        QTest::newRow("1000 placeholder") << 1000 << true << false << -2;
        QTest::newRow("1 OK") << 1 << false << false << -2;
        QTest::newRow("2 Abbrechen") << 2 << false << false << -2;
    }

    void startStateOfTheControls() {
        QFETCH(int, id);
        QFETCH(bool, enabled);
        QFETCH(bool, visible);
        QFETCH(int, check);
        MainDlgFixture f;
        QVERIFY(f.isReady());
        QWidget* control = f.widget(id);
        // The pointer has to be checked first, since the following lines use it; a wrong id then
        // fails as a test instead of crashing the run.
        QVERIFY(control != nullptr);
        QCOMPARE(control->isEnabled(), enabled);
        QCOMPARE(control->isVisible(), visible);
        // Rows marked -2 are skipped here because sliders, labels and combo boxes have no check
        // state to ask for.
        if (check != -2) QCOMPARE(f.dlg().isDlgButtonChecked(id), check);
    }

    void startStateOfTheDialog() {
        MainDlgFixture f;
        QVERIFY(f.isReady());
        CMainDlg& d = f.dlg();
        QCOMPARE(f.frame()->windowTitle(), QStringLiteral("Tessaron - Nebulith"));
        // Trackbar, combo boxes.
        auto* hitValue = f.item<CSliderCtrl>(IDC_HIT_VALUE);
        QCOMPARE(hitValue->getRangeMin(), 1);
        QCOMPARE(hitValue->getRangeMax(), 4095);
        // The same 2047 is what exitAsksFirst expects of a newly created ray caster, so slider and
        // ray caster start in agreement.
        QCOMPARE(hitValue->getPos(), 2047);
        auto* stepSize = f.item<CComboBox>(IDC_STEP_SIZE);
        auto* imageSize = f.item<CComboBox>(IDC_IMAGE_SIZE);
        // Comparing the text at the current selection, not the index, ties the test to what the
        // user reads. In the lists below, "1.0" is index 4 and "256" is index 2.
        QCOMPARE(stepSize->getLBText(stepSize->getCurSel()), std::string("1.0"));
        QCOMPARE(imageSize->getLBText(imageSize->getCurSel()), std::string("256"));
        // Every item as the design lists it, in its order ("0.50" beside "1.0" included).
        const std::vector<std::string> steps = {"0.01", "0.25", "0.50", "0.75", "1.0", "8.0"};
        const std::vector<std::string> sizes = {"64", "128", "256", "512", "1024", "2048"};
        QCOMPARE(stepSize->getCount(), int(steps.size()));
        QCOMPARE(imageSize->getCount(), int(sizes.size()));
        // One loop can serve both boxes because both lists have six entries, and the two count
        // checks above stop the test before an index could run past the end of either.
        for (int i = 0; i < int(steps.size()); ++i) {
            QCOMPARE(stepSize->getLBText(i), steps[size_t(i)]);
            QCOMPARE(imageSize->getLBText(i), sizes[size_t(i)]);
        }
        // The group boxes' titles: the transfer box's stays hidden; the two radio titles form
        // one group.
        QVERIFY(d.getTransferGroup().getTitleBox().getSafeHwnd()->isHidden());
        QCOMPARE(d.getSlicesGroup().getTitleCheck(), int(BST_CHECKED));
        // The two titles share group number 0 although they sit on different group boxes, so
        // checking one has to uncheck the other; exactly one of them is checked here.
        QCOMPARE(d.getRenderingGroup().getTitleCheck(), int(BST_UNCHECKED));
        QCOMPARE(d.getSlicesGroup().getGroupNumber(), std::optional<int>(0));
        QCOMPARE(d.getRenderingGroup().getGroupNumber(), std::optional<int>(0));
        QVERIFY(!d.getSettingsGroup().getGroupNumber().has_value());
        // The settings box has a plain title: it has no group number, and its check state reads
        // -1, a value apart from checked and unchecked.
        QCOMPARE(d.getSettingsGroup().getTitleCheck(), -1);
        // The editor control took the place of 1004 and lets the mouse through to the dialog.
        QCOMPARE(f.widget(IDC_TRANSFER_EDITOR), static_cast<QWidget*>(&d.getTransferFunctionCtrl()));
        QVERIFY(d.getTransferFunctionCtrl().testAttribute(Qt::WA_TransparentForMouseEvents));
        // The view window lies over the placeholder, visible, drawing enabled.
        QCOMPARE(d.getOpenGLWnd().getGLWidget()->geometry(),
                 f.widget(IDC_VIEW_PLACEHOLDER)->geometry());
        QVERIFY(d.getOpenGLWnd().getGLWidget()->isVisible());
        QVERIFY(d.getOpenGLWnd().isDrawingEnabled());
        // The menu bar: "&Datei" with its commands, "&Ansicht" with the crop command (disabled
        // until a volume is open), "&Voreinstellungen", then the about item.
        const QList<QAction*> bar = d.getMenuBar()->actions();
        QCOMPARE(bar.size(), 4);
        // The ampersand marks the keyboard mnemonic and is part of the action's text, so the
        // expected strings, and those given to triggerMenu, have to contain it.
        QCOMPARE(bar[0]->text(), QStringLiteral("&Datei"));
        QStringList items;
        // Separators become "-" so that their places are compared along with the commands; a moved
        // or missing separator fails the test just as a missing command does.
        for (QAction* a : bar[0]->menu()->actions()) items << (a->isSeparator() ? "-" : a->text());
        // The extra parentheses keep the commas of the initialiser list from being taken as
        // separators between the macro's arguments.
        QCOMPARE(items, (QStringList{"&Öffnen...", "Ordner öffnen...", "Zuletzt geöffnet", "-",
                                     "Bild speichern...",
                                     "Einstellungen speichern...", "Einstellungen laden...", "-",
                                     "&Beenden..."}));
        QCOMPARE(bar[1]->text(), QStringLiteral("&Ansicht"));
        QCOMPARE(bar[1]->menu()->actions().size(), 1);
        QCOMPARE(bar[1]->menu()->actions()[0]->text(), QStringLiteral("&Zuschneiden..."));
        QVERIFY(!bar[1]->menu()->actions()[0]->isEnabled());
        QCOMPARE(bar[2]->text(), QStringLiteral("&Voreinstellungen"));
        QCOMPARE(bar[3]->text(), QStringLiteral("&Info über Tessaron..."));
        // The icon: resource 128 in every size, as the window's icon.
        QCOMPARE(&d.OnQueryDragIcon(), &d.getIcon());
        // An icon's list of sizes may hold more than these four, so each size is looked up on its
        // own instead of comparing the whole list.
        for (int size : {16, 32, 48, 256}) {
            QVERIFY(d.getIcon().availableSizes().contains(QSize(size, size)));
        }
        QVERIFY(!f.frame()->windowIcon().isNull());
        // An icon has no comparison operator, so equal lists of sizes stand for "the window uses
        // the dialog's icon".
        QCOMPARE(f.frame()->windowIcon().availableSizes(), d.getIcon().availableSizes());
        // The layout: 29 registered controls ("High Quality" among them); the view window is
        // not among them.
        QCOMPARE(d.getLayout().getCount(), 29);
        // The size grip of the sizing border.
        QVERIFY(d.getSizeGrip() != nullptr && d.getSizeGrip()->isVisible());
        // The editor fields of the transfer-function interaction.
        QVERIFY(d.isSelectionStartPending());
        QVERIFY(!d.isZoomSelectionActive());
        QVERIFY(d.getSelectedPoint() == nullptr);
        QVERIFY(!d.isPointDragged());
    }

    // --- Layout ----------------------------------------------------------------------------

    void growingByHundredPixels_data() {
        QTest::addColumn<int>("id");
        // The rectangle is only a carrier for four numbers, not an area: x and y are the shift of
        // the control, width and height its growth.
        QTest::addColumn<QRect>("change");  // dx, dy, dwidth, dheight
        QTest::newRow("1016 Einstellungen") << 1016 << QRect(100, 0, 0, 100);
        // "Slices" and "Rendering" share the 100 pixels of new height. The upper box grows by 50,
        // the lower one moves down by 50 and grows by 50, so its bottom edge moves by 50 + 50 =
        // 100 and keeps its distance to the dialog's edge.
        QTest::newRow("1005 Slices") << 1005 << QRect(100, 0, 0, 50);
        // These controls move down by the same 50 by which their box grows, and keep their size.
        for (int id : {1012, 1006, 1013, 1010, 1014, 1011}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 in Slices").arg(id)))
                << id << QRect(100, 50, 0, 0);
        }
        // "Rendering" grows; its controls are one line high each (labels, trackbar, combo
        // fields, radio buttons, check boxes, progress bar) and move at their size, so that
        // none grows into the next.
        QTest::newRow("1015 Rendering") << 1015 << QRect(100, 50, 0, 50);
        for (int id : {1022, 1034, 1024, 1032, 1035, 1033, 1036, 1023, 1025, 1026, 1027, 1028,
                       1037, 1039}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 in Rendering").arg(id)))
                << id << QRect(100, 50, 0, 0);
        }
        // The transfer controls follow the bottom edge: they move down by the full 100, and
        // neither their left edge nor their width changes when the dialog gets wider.
        for (int id : {1002, 1004, 1017}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 transfer").arg(id)))
                << id << QRect(0, 100, 0, 0);
        }
        QTest::newRow("1000 placeholder") << 1000 << QRect(0, 0, 0, 0);
        QTest::newRow("1 OK") << 1 << QRect(100, 0, 0, 0);
        QTest::newRow("2 Abbrechen") << 2 << QRect(100, 0, 0, 0);
        // The id 0 is no control; the test function takes it as the sign to measure the view
        // window. It has to stay put like the placeholder, or the two would no longer cover each
        // other.
        QTest::newRow("view window, not registered") << 0 << QRect(0, 0, 0, 0);
    }

    void growingByHundredPixels() {
        QFETCH(int, id);
        QFETCH(QRect, change);
        MainDlgFixture f;
        QVERIFY(f.isReady());
        // The pointer is fetched once and used before and after the resize, so both measurements
        // come from the same widget.
        QWidget* control = id == 0 ? f.dlg().getOpenGLWnd().getGLWidget() : f.widget(id);
        const QRect before = geometryOf(control);
        const QSize client = f.client()->size();
        f.frame()->resize(f.frame()->size() + QSize(100, 100));
        // A resize on X is settled with the window manager and may arrive later, so the check
        // polls until the client area has its new size. Reading the geometry before that could
        // still give the old layout.
        QTRY_COMPARE(f.client()->size(), client + QSize(100, 100));
        const QRect after = geometryOf(control);
        // Only differences are compared, so the test does not depend on fonts or on where the
        // design puts a control.
        QCOMPARE(after.left() - before.left(), change.x());
        QCOMPARE(after.top() - before.top(), change.y());
        QCOMPARE(after.width() - before.width(), change.width());
        QCOMPARE(after.height() - before.height(), change.height());
    }

    void smallestSizeIsTheStartSize() {
        MainDlgFixture f;
        QVERIFY(f.isReady());
        const QSize start = f.frame()->size();
        // expandedTo takes the larger value of each dimension, so the start size has to equal the
        // effective minimum, whether it comes from the size hint or from an explicit minimum.
        QCOMPARE(f.frame()->minimumSizeHint().expandedTo(f.frame()->minimumSize()), start);
        // A request 100 pixels too small in both directions has to be held at the minimum. Events
        // are processed before the check so that a late change of size would be noticed.
        f.frame()->resize(start - QSize(100, 100));
        QCoreApplication::processEvents();
        QCOMPARE(f.frame()->size(), start);
        // There is no upper limit: QWIDGETSIZE_MAX is Qt's value for a widget whose maximum was
        // not restricted.
        QVERIFY(f.frame()->maximumSize().width() >= QWIDGETSIZE_MAX);
    }

    // --- About box -------------------------------------------------------------------------

    void aboutBoxFromTheMenuBar() {
        MainDlgFixture f;
        QVERIFY(f.isReady());
        AboutSeen seen;
        QTimer timer;
        // The watcher has to run before the menu command, because triggerMenu does not return
        // while the box is open and nothing after it could press OK.
        watchAboutBox(f, seen, timer);
        f.triggerMenu(QStringLiteral("&Info über Tessaron..."));
        timer.stop();
        QCOMPARE(seen.shown, 1);
        QCOMPARE(seen.title, QStringLiteral("Info über Tessaron"));
        QVERIFY(seen.texts.contains(QStringLiteral("Tessaron Version 1.0")));
        QVERIFY(seen.texts.contains(QString::fromStdString(aboutVersionLine())));
        // The version line has to name the Qt version in use at run time, which qVersion reports,
        // not just the one the program was built with.
        QVERIFY(aboutVersionLine().find(qVersion()) != std::string::npos);
        // One version everywhere: every version number the box shows, other than Qt's, is the
        // build's (the one tessaron --version prints).
        const QRegularExpression number(QStringLiteral("\\d+\\.\\d+(\\.\\d+)?"));
        // Counts the program's own version numbers, so that a box without any number cannot pass
        // merely because the loop found nothing to compare.
        int versions = 0;
        for (const QString& text : seen.texts) {
            for (const QRegularExpressionMatch& m : number.globalMatch(text)) {
                // The optional third part of the pattern makes a number such as 6.5.3 match as a
                // whole, so Qt's version can be recognised and left out. The "1.0" in the title
                // text is captured as well and must equal TESSARON_VERSION; a new version
                // therefore needs the literal above changed too.
                if (m.captured() == QLatin1String(qVersion())) continue;
                QCOMPARE(m.captured(), QStringLiteral(TESSARON_VERSION));
                ++versions;
            }
        }
        QVERIFY(versions >= 1);
        QVERIFY(seen.hasIcon);
        QVERIFY(seen.viewVisible);
        QVERIFY(f.dlg().getOpenGLWnd().getGLWidget()->isVisible());
        QVERIFY(!f.dlg().isEnded());
    }

    void systemCommands_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("about");
        // The command is compared without its low four bits: 0x1F becomes 0x10 and opens the box,
        // while 0x0F becomes 0 and 0x20 stays 0x20, so neither does. These two are the nearest
        // values on either side of the accepted range.
        QTest::newRow("16") << 0x10 << true;
        QTest::newRow("31: low four bits ignored") << 0x1F << true;
        QTest::newRow("15") << 0x0F << false;
        QTest::newRow("32") << 0x20 << false;
        QTest::newRow("SC_MINIMIZE") << 0xF020 << false;
    }

    void systemCommands() {
        QFETCH(int, id);
        QFETCH(bool, about);
        MainDlgFixture f;
        QVERIFY(f.isReady());
        AboutSeen seen;
        QTimer timer;
        watchAboutBox(f, seen, timer);
        // For the about command this call blocks until the watcher presses OK. For the others it
        // returns with no box seen, and the count stays 0.
        f.dlg().OnSysCommand(id, 0);
        timer.stop();
        QCOMPARE(seen.shown, about ? 1 : 0);
        QVERIFY(!f.dlg().isEnded());
    }

    // --- Exit ------------------------------------------------------------------------------

    void exitAsksFirst_data() {
        QTest::addColumn<bool>("throughMenu");
        QTest::addColumn<bool>("yes");
        QTest::newRow("Beenden, Nein") << true << false;
        QTest::newRow("Beenden, Ja") << true << true;
        QTest::newRow("close box, Nein") << false << false;
        QTest::newRow("close box, Ja") << false << true;
    }

    void exitAsksFirst() {
        QFETCH(bool, throughMenu);
        QFETCH(bool, yes);
        MainDlgFixture f;
        QVERIFY(f.isReady());
        // Opening by path skips the file dialog. A loaded and drawn volume is needed so that a
        // refused exit has something to keep and an accepted one something to release.
        QVERIFY(f.dlg().openFile(f.writePhantom("head.dat", 32, 32, 16)));
        f.runIdle();
        QVERIFY(TextureManager::hasInstance());
        // A setting that only the ray caster's single instance holds: a fresh one has 2047.
        RayCaster::instance()->setHitValue(1234);
        // The reference picture for the "Nein" rows, taken before the question hides the view.
        const QImage frame = f.viewFrame();

        MessageBoxSeen box;
        bool viewHiddenMeanwhile = false;
        // Runs while the question is on screen, the only time the view is expected to be hidden
        // with drawing off. The flag starts false, so the test also fails if this function is not
        // called.
        box.whileShown = [&] {
            viewHiddenMeanwhile = f.dlg().getOpenGLWnd().getGLWidget()->isHidden() &&
                                  !f.dlg().getOpenGLWnd().isDrawingEnabled();
        };
        // The answer has to be arranged before the exit is requested, because the question blocks
        // the call that raises it. The box record is filled in meanwhile and read afterwards, so
        // it must stay alive until then.
        MainDlgFixture::answerNextMessageBox(yes ? QStringLiteral("&Ja") : QStringLiteral("&Nein"),
                                             &box);
        if (throughMenu) {
            f.triggerMenu(QStringLiteral("&Beenden..."));
        } else {
            f.frame()->close();
        }

        QVERIFY(box.shown);
        QCOMPARE(box.text, QStringLiteral("Wollen Sie wirklich beenden?"));
        QCOMPARE(box.caption, QStringLiteral("Ende?"));
        QCOMPARE(box.icon, int(QMessageBox::Question));
        QCOMPARE(box.buttons, (QStringList{"&Ja", "&Nein"}));
        QVERIFY(viewHiddenMeanwhile);
        QCOMPARE(f.dlg().isEnded(), yes);
        // The hit value tells which ray caster is left: 1234 means the same instance survived,
        // 2047 means instance() had to create a new one after a release.
        if (yes) {
            QVERIFY(!f.frame()->isVisible());
            QVERIFY(f.dlg().getOpenGLWnd().getGLWidget()->isHidden());
            QVERIFY(!TextureManager::hasInstance());
            // Only the close box releases the ray caster too.
            QCOMPARE(RayCaster::instance()->getHitValue(), throughMenu ? 1234 : 2047);
        } else {
            QVERIFY(f.frame()->isVisible());
            QVERIFY(f.dlg().getOpenGLWnd().getGLWidget()->isVisible());
            QVERIFY(f.dlg().getOpenGLWnd().isDrawingEnabled());
            QVERIFY(TextureManager::hasInstance());
            QCOMPARE(RayCaster::instance()->getHitValue(), 1234);
            QCOMPARE(f.dlg().getVolData().getDimZ(), int16_t(16));
            QCOMPARE(f.frame()->windowTitle(), QStringLiteral("Nebulith - head"));
            // The view is drawn anew after it was hidden and has to match the earlier picture
            // pixel for pixel, which shows that volume, textures and settings all survived the
            // refusal.
            f.runIdle();
            QCOMPARE(f.viewFrame(), frame);
        }
    }

    // --- Minimised icon --------------------------------------------------------------------

    void minimisedIconPosition_data() {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QPoint>("expected");
        // The expected values follow (client - icon + 1) / 2 in whole numbers: 35 gives 4 / 2 = 2,
        // 34 gives 3 / 2 = 1, 100 gives 69 / 2 = 34. A client of 20 gives -11 / 2 = -5, where
        // rounding down would give -6.
        QTest::newRow("32 x 32") << QSize(32, 32) << QPoint(0, 0);
        QTest::newRow("35 x 35") << QSize(35, 35) << QPoint(2, 2);
        QTest::newRow("33 x 34") << QSize(33, 34) << QPoint(1, 1);
        QTest::newRow("wide") << QSize(100, 32) << QPoint(34, 0);
        QTest::newRow("smaller than the icon truncates toward zero")
            << QSize(20, 29) << QPoint(-5, -1);
    }

    void minimisedIconPosition() {
        QFETCH(QSize, client);
        QFETCH(QPoint, expected);
        // The position is computed by a static function from two sizes, so this test needs neither
        // a dialog nor a window that is really minimised.
        const WinPoint at =
            CMainDlg::iconPosition(WinRect{0, 0, client.width(), client.height()}, QSize(32, 32));
        QCOMPARE(QPoint(at.x, at.y), expected);
    }

    // --- Open ------------------------------------------------------------------------------

    void openSetsUpTheVolume_data() {
        QTest::addColumn<QSize>("xy");
        QTest::addColumn<int>("dimZ");
        QTest::newRow("256 x 256 x 113") << QSize(256, 256) << 113;
        // The smallest depth: the XY slider then runs from 1 to 1, and slice 0 is the only slice
        // there is.
        QTest::newRow("one voxel deep") << QSize(40, 30) << 1;
    }

    void openSetsUpTheVolume() {
        QFETCH(QSize, xy);
        QFETCH(int, dimZ);
        MainDlgFixture f;
        QVERIFY(f.isReady());
        const int dimX = xy.width();
        const int dimY = xy.height();
        const std::string path =
            f.writeVolume("volume.dat", dimX, dimY, dimZ, brightFirstSlice(dimX, dimY, dimZ));
        f.openThroughMenu(path);
        CMainDlg& d = f.dlg();

        QCOMPARE(f.frame()->windowTitle(), QStringLiteral("Nebulith - volume"));
        QCOMPARE(d.getVolData().getDimZ(), int16_t(dimZ));
        // Each slider steps along the axis its plane leaves out: XY through z, YZ through x, XZ
        // through y. For 256 x 256 x 113 the maxima are 113, 256 and 256. Only the slider of the
        // checked plane is enabled, while all three radio buttons can be used.
        const struct {
            int id;
            int maximum;
            bool enabled;
        } sliders[] = {{IDC_SLIDER_XY, dimZ, true},
                       {IDC_SLIDER_YZ, dimX, false},
                       {IDC_SLIDER_XZ, dimY, false}};
        for (const auto& s : sliders) {
            auto* slider = f.item<CSliderCtrl>(s.id);
            QCOMPARE(slider->getRangeMin(), 1);
            QCOMPARE(slider->getRangeMax(), s.maximum);
            // Sliders count from 1 and the renderer's slices from 0, so position 1 here belongs to
            // the slice index 0 checked further down.
            QCOMPARE(slider->getPos(), 1);
            QCOMPARE(slider->isWindowEnabled(), s.enabled);
        }
        QCOMPARE(d.isDlgButtonChecked(IDC_RADIO_XY), int(BST_CHECKED));
        QCOMPARE(d.isDlgButtonChecked(IDC_RADIO_YZ), int(BST_UNCHECKED));
        QCOMPARE(d.isDlgButtonChecked(IDC_RADIO_XZ), int(BST_UNCHECKED));
        for (int id : {IDC_RADIO_XY, IDC_RADIO_YZ, IDC_RADIO_XZ}) {
            QVERIFY(f.widget(id)->isEnabled());
        }
        // Slice display: "Slices" checked, "Rendering" unchecked with its controls disabled,
        // the transfer box enabled while the editor and the label stay disabled.
        QVERIFY(d.getSlicesGroup().isWindowEnabled());
        QCOMPARE(d.getSlicesGroup().getTitleCheck(), int(BST_CHECKED));
        QVERIFY(d.getRenderingGroup().isWindowEnabled());
        QCOMPARE(d.getRenderingGroup().getTitleCheck(), int(BST_UNCHECKED));
        QVERIFY(!f.widget(IDC_HIGH_QUALITY)->isEnabled());
        QVERIFY(d.getTransferGroup().isWindowEnabled());
        QVERIFY(!d.getTransferFunctionCtrl().isEnabled());
        QVERIFY(!f.widget(IDC_INFO_LABEL)->isEnabled());
        QCOMPARE(f.item<CStatic>(IDC_INFO_LABEL)->getWindowText(),
                 std::string("Density (0 - 4095)\nAlpha: \nDensity: "));
        // The editor shows the new volume's histogram, empty of points.
        QCOMPARE(d.getTransferFunctionCtrl().getVolume(), &d.getVolData());
        QCOMPARE(d.getTransferFunctionCtrl().getPointCount(), 0);
        // Loading reported to the dialog's progress bar (one step per z slice) and label.
        QCOMPARE(f.item<CProgressCtrl>(IDC_PROGRESS)->getRangeMax(), dimZ);
        // The bar returns to 0 after loading but keeps its range, so the range is what still shows
        // how many steps the load had.
        QCOMPARE(f.item<CProgressCtrl>(IDC_PROGRESS)->getPos(), 0);
        QCOMPARE(f.item<CStatic>(IDC_PROGRESS_LABEL)->getWindowText(), std::string("Progress"));
        // The view renderer and the ray caster have the volume; XY slice 0 is shown.
        ViewRenderer& renderer = d.getOpenGLWnd().getViewRenderer();
        // Addresses are compared, not contents: renderer, editor and ray caster all point to the
        // volume that the dialog holds.
        QCOMPARE(renderer.getVolume(), &d.getVolData());
        QCOMPARE(RayCaster::instance()->getVolume(), &d.getVolData());
        QVERIFY(renderer.getShowSlices());
        QVERIFY(!renderer.getRayCastEnabled());
        QCOMPARE(renderer.getSliceAxis(), 1);
        QCOMPARE(renderer.getSliceIndex(), 0);
        QVERIFY(!d.getOpenGLWnd().isRotationEnabled());
        QVERIFY(d.getOpenGLWnd().getGLWidget()->isVisible());
        f.runIdle();
        QVERIFY(!renderer.getRedrawPending());
        const QImage frame = f.viewFrame();
        // Slice 0 is white: the top-left part of the view, where every slice starts, is bright.
        QVERIFY(qGray(frame.pixel(frame.width() / 8, frame.height() / 8)) > 200);
        // One bright pixel could be chance, so more than an eighth of the view must be lit as
        // well.
        QVERIFY(MainDlgFixture::countNonBlack(frame) > frame.width() * frame.height() / 8);
    }

    void cancelledOpenChangesNothing() {
        MainDlgFixture f;
        QVERIFY(f.isReady());
        f.openThroughMenu("");
        QCOMPARE(f.frame()->windowTitle(), QStringLiteral("Tessaron - Nebulith"));
        QVERIFY(!f.dlg().getSlicesGroup().isWindowEnabled());
        // A dimension of 0 is the state before the first load, so it shows that no volume came in.
        QCOMPARE(f.dlg().getVolData().getDimX(), int16_t(0));
        QVERIFY(f.dlg().getOpenGLWnd().getGLWidget()->isVisible());
        QVERIFY(f.dlg().getOpenGLWnd().isDrawingEnabled());
    }

    // Qt's own dialogs speak the program's language: the file dialog's buttons, the colour
    // dialog's title and buttons, a message box's standard buttons.
    void qtDialogsSpeakGerman() {
        // The translation is installed before the dialogs below are created, because they take
        // their texts when they are built.
        QTranslator* translator = installQtTranslations(*qApp);
        QVERIFY2(translator != nullptr, "qtbase_de.qm not found (scripts/deps.sh)");
        QFileDialog files;
        // A native file dialog would not have Qt's button box as a child, and the search below
        // would find nothing.
        files.setOption(QFileDialog::DontUseNativeDialog, true);
        auto* fileButtons = files.findChild<QDialogButtonBox*>();
        QVERIFY(fileButtons != nullptr);
        QCOMPARE(fileButtons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
        QColorDialog colour;
        qInfo("colour dialog title: %s", qPrintable(colour.windowTitle()));
        QVERIFY(colour.windowTitle() != QStringLiteral("Select Color"));
        QCOMPARE(colour.windowTitle(), QStringLiteral("Farbauswahl"));
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("&Nein"));
        // The test owns the translator, so it takes it out of the application and deletes it; the
        // tests that follow then run with Qt's untranslated texts.
        QCoreApplication::removeTranslator(translator);
        delete translator;
        // The program's own texts stay as they are.
        MainDlgFixture f;
        QVERIFY(f.isReady());
        QCOMPARE(f.frame()->windowTitle(), QStringLiteral("Tessaron - Nebulith"));
    }

    void failedOpenLeavesEverythingAsItWas_data() {
        QTest::addColumn<bool>("throughMenu");
        QTest::newRow("open command") << true;
        QTest::newRow("start argument") << false;
    }

    void failedOpenLeavesEverythingAsItWas() {
        QFETCH(bool, throughMenu);
        MainDlgFixture f;
        QVERIFY(f.isReady());
        CMainDlg& d = f.dlg();
        QVERIFY(d.openFile(f.writeVolume("first.dat", 24, 20, 6, brightFirstSlice(24, 20, 6))));
        // A point, slider position 3 and the picture mark the first volume's state. A fresh load
        // would leave no points and position 1, so a reset by the failed open would be noticed.
        d.getTransferFunctionCtrl().addPoint(100, 40, 0x0000FF);
        QCOMPARE(d.getTransferFunctionCtrl().getPointCount(), 1);
        f.item<CSliderCtrl>(IDC_SLIDER_XY)->setPos(3);
        f.runIdle();
        const QImage frame = f.viewFrame();
        const std::string label = f.item<CStatic>(IDC_INFO_LABEL)->getWindowText();

        MessageBoxSeen box;
        const std::string bad = f.writeTruncated("broken.dat");
        if (throughMenu) {
            f.openThroughMenu(bad, &box);
        } else {
            MainDlgFixture::answerNextMessageBox(QStringLiteral("OK"), &box);
            // On failure openFile shows its box, waits for OK and then returns false; this is the
            // path without menu and file dialog, and it has to leave the same state as the other.
            QVERIFY(!d.openFile(bad));
        }
        QVERIFY(box.shown);
        QCOMPARE(box.text, QStringLiteral("Ein Fehler ist beim Laden der Volumsdaten aufgetreten."));
        QCOMPARE(box.caption, QStringLiteral("Information"));
        QCOMPARE(box.icon, int(QMessageBox::Critical));
        QCOMPARE(box.buttons, QStringList{"OK"});
        // The reason the loader gave, with the sizes a user can check against the file.
        QVERIFY2(box.detailedText.contains(QStringLiteral("Datei zu kurz")) &&
                     box.detailedText.contains(QStringLiteral("8198 Bytes erwartet")) &&
                     box.detailedText.contains(QStringLiteral("26 Bytes vorhanden")),
                 qPrintable(box.detailedText));
        // The load's progress has ended: label and bar as before the open.
        QCOMPARE(f.item<CStatic>(IDC_PROGRESS_LABEL)->getWindowText(), std::string("Progress"));
        QCOMPARE(f.item<CProgressCtrl>(IDC_PROGRESS)->getPos(), 0);

        QCOMPARE(f.frame()->windowTitle(), QStringLiteral("Nebulith - first"));
        QCOMPARE(d.getVolData().getDimX(), int16_t(24));
        QCOMPARE(d.getTransferFunctionCtrl().getPointCount(), 1);
        QCOMPARE(d.getTransferFunctionCtrl().getVolume(), &d.getVolData());
        // The range still fits the 6 slices of the first volume, so the failed load did not adjust
        // the sliders before it gave up.
        QCOMPARE(f.item<CSliderCtrl>(IDC_SLIDER_XY)->getRangeMax(), 6);
        QCOMPARE(f.item<CSliderCtrl>(IDC_SLIDER_XY)->getPos(), 3);
        QCOMPARE(f.item<CStatic>(IDC_INFO_LABEL)->getWindowText(), label);
        QVERIFY(d.getSlicesGroup().isWindowEnabled());
        QVERIFY(d.getOpenGLWnd().getGLWidget()->isVisible());
        // The previous volume is still drawn: a new request shows the same picture.
        d.getOpenGLWnd().getViewRenderer().requestRedraw(false);
        // The redraw is requested explicitly, since the picture could otherwise match merely
        // because nothing had been drawn since.
        f.runIdle();
        QCOMPARE(f.viewFrame(), frame);
    }

    void missingStartFileIsReported() {
        MainDlgFixture f;
        QVERIFY(f.isReady());
        MessageBoxSeen box;
        MainDlgFixture::answerNextMessageBox(QStringLiteral("OK"), &box);
        // The path lies in the fixture's own folder, into which this test writes nothing, so the
        // file is certain to be absent.
        QVERIFY(!f.dlg().openFile(f.dirPath().toStdString() + "/absent.dat"));
        QCOMPARE(box.text, QStringLiteral("Ein Fehler ist beim Laden der Volumsdaten aufgetreten."));
        // The loader logs nothing for a file it cannot open; the box still names the reason.
        QVERIFY2(box.detailedText.contains(QStringLiteral("gibt es nicht")) &&
                     box.detailedText.contains(QStringLiteral("absent.dat")),
                 qPrintable(box.detailedText));
        QCOMPARE(f.item<CStatic>(IDC_PROGRESS_LABEL)->getWindowText(), std::string("Progress"));
        QCOMPARE(f.item<CProgressCtrl>(IDC_PROGRESS)->getPos(), 0);
        QCOMPARE(f.frame()->windowTitle(), QStringLiteral("Tessaron - Nebulith"));
        QVERIFY(!f.dlg().getSlicesGroup().isWindowEnabled());
    }

    void secondOpenReturnsToTheSlices() {
        MainDlgFixture f;
        QVERIFY(f.isReady());
        CMainDlg& d = f.dlg();
        // The two volumes differ in every dimension, 32 x 32 x 16 and then 24 x 28 x 12, so a
        // range left over from the first shows up: the XY slider must end at 12, not 16.
        QVERIFY(d.openFile(f.writePhantom("first.dat", 32, 32, 16)));
        // The ray-cast display with settings of the user's choice.
        clickOnText(d.getRenderingGroup().getTitleBox().getSafeHwnd());
        QCOMPARE(d.getRenderingGroup().getTitleCheck(), int(BST_CHECKED));
        QVERIFY(d.getOpenGLWnd().getViewRenderer().getRayCastEnabled());
        clickOnText(f.widget(IDC_COMPOSITE));
        clickOnText(f.widget(IDC_TRILINEAR));
        // Index 0 is "64" and the hit value 1500, both away from the start values "256" and 2047,
        // so the checks at the end can tell kept settings from restored defaults.
        f.item<CComboBox>(IDC_IMAGE_SIZE)->setCurSel(0);
        f.item<CSliderCtrl>(IDC_HIT_VALUE)->setPos(1500);
        f.runIdle();
        // A point, selected: the label shows its values.
        CTransferFunctionCtrl& editor = d.getTransferFunctionCtrl();
        editor.addPoint(100, 40, 0x00FF00);
        QCOMPARE(editor.getPointCount(), 1);
        // The point was added at (100, 40) in the editor's coordinates, but the click goes to the
        // client area, so the place is converted first to hit that same point.
        const QPoint pointInDialog = editor.mapTo(f.client(), QPoint(100, 40));
        // The editor lets the mouse through: the click reaches the dialog at that place.
        QTest::mouseClick(f.client(), Qt::LeftButton, Qt::NoModifier, pointInDialog);
        QVERIFY(d.getSelectedPoint() != nullptr);
        // An empty label reads "Alpha: " with nothing after it, so finding "0." behind it is
        // enough to show that a value was filled in, without fixing its digits.
        QVERIFY(f.item<CStatic>(IDC_INFO_LABEL)->getWindowText().find("Alpha: 0.") !=
                std::string::npos);

        f.openThroughMenu(f.writePhantom("second.dat", 24, 28, 12));
        QCOMPARE(f.frame()->windowTitle(), QStringLiteral("Nebulith - second"));
        QCOMPARE(d.getSlicesGroup().getTitleCheck(), int(BST_CHECKED));
        QCOMPARE(d.getRenderingGroup().getTitleCheck(), int(BST_UNCHECKED));
        QVERIFY(!f.widget(IDC_COMPOSITE)->isEnabled());
        ViewRenderer& renderer = d.getOpenGLWnd().getViewRenderer();
        QVERIFY(renderer.getShowSlices());
        QVERIFY(!renderer.getRayCastEnabled());
        QCOMPARE(renderer.getSliceIndex(), 0);
        QVERIFY(!d.getOpenGLWnd().isRotationEnabled());
        QCOMPARE(f.item<CSliderCtrl>(IDC_SLIDER_XY)->getRangeMax(), 12);
        // The editor is empty, no point is selected any more.
        QCOMPARE(editor.getPointCount(), 0);
        // The selection is a pointer to a point, so it has to be cleared together with the points;
        // otherwise it would refer to one the editor no longer has.
        QVERIFY(d.getSelectedPoint() == nullptr);
        QCOMPARE(f.item<CStatic>(IDC_INFO_LABEL)->getWindowText(),
                 std::string("Density (0 - 4095)\nAlpha: \nDensity: "));
        // The ray-casting settings are kept, in the controls and in the ray caster.
        QCOMPARE(d.isDlgButtonChecked(IDC_COMPOSITE), int(BST_CHECKED));
        QCOMPARE(d.isDlgButtonChecked(IDC_FIRST_HIT), int(BST_UNCHECKED));
        QCOMPARE(d.isDlgButtonChecked(IDC_TRILINEAR), int(BST_CHECKED));
        QCOMPARE(f.item<CComboBox>(IDC_IMAGE_SIZE)->getCurSel(), 0);
        QCOMPARE(f.item<CSliderCtrl>(IDC_HIT_VALUE)->getPos(), 1500);
        // Mode 3 is the ray caster's value for the Composite button clicked above; controls and
        // ray caster are checked separately because either could be reset without the other.
        QCOMPARE(RayCaster::instance()->getMode(), 3);
        QVERIFY(RayCaster::instance()->getTrilinear());
        QCOMPARE(RayCaster::instance()->getVolume(), &d.getVolData());
        f.runIdle();
        QVERIFY(!renderer.getRedrawPending());
    }

    void titleFromAnyFolder_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("in the folder") << "head.dat" << "Nebulith - head";
        QTest::newRow("two folders down") << "a/b/head.dat" << "Nebulith - head";
        // The dot in the folder name must not be taken for the start of the extension: folders are
        // cut off first, leaving "head.dat", and then the extension.
        QTest::newRow("folder with a blank and a dot") << "my data.v2/head.dat"
                                                        << "Nebulith - head";
        QTest::newRow("only the last extension goes") << "head.ct.dat" << "Nebulith - head.ct";
    }

    void titleFromAnyFolder() {
        QFETCH(QString, name);
        QFETCH(QString, title);
        MainDlgFixture f;
        QVERIFY(f.isReady());
        // A tiny volume will do, because only the name matters here. The name may contain folders,
        // and the title must come out the same however deep the file lies.
        f.openThroughMenu(f.writePhantom(name.toStdString(), 8, 8, 2));
        QCOMPARE(f.frame()->windowTitle(), title);
    }
};

TESSARON_REGISTER_TEST(CMainDlg, TestMainDlg);

#include "tst_CMainDlg.moc"

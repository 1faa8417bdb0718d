// The transfer-function editor driven through the main dialog on an X display, with mouse input
// delivered as the window system delivers it (the editor is transparent for the mouse, so the
// press, the moves of a drag and the release reach the dialog through the group box behind it; a
// right press asks for the context menu): clicks, drags, the Ctrl-drag zoom, the two context
// menus and their commands, the info label, and the view's slice after each edit. The colour
// dialogs and popup menus are answered as a user would answer them.
#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QMenu>
#include <QOpenGLWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <deque>
#include <vector>

#include "MainDlgFixture.h"
#include "Resources.h"
#include "TestRegistry.h"
#include "TransferEntry.h"
#include "WinDefs.h"

namespace {

// --- Mouse input through the top-level window: Qt picks the widget under the cursor (skipping
// the transparent editor), keeps the pressed widget for the moves of a drag, and turns a right
// press into a context-menu request, as with input from the X server.

QWindow* windowOf(QWidget* widget) {
    return widget->window()->windowHandle();
}

QPoint inWindow(QWidget* widget, QPoint p) {
    return windowOf(widget)->mapFromGlobal(widget->mapToGlobal(p));
}

void press(QWidget* widget, QPoint p, Qt::KeyboardModifiers keys = {}) {
    QTest::mousePress(windowOf(widget), Qt::LeftButton, keys, inWindow(widget, p));
}

void release(QWidget* widget, QPoint p, Qt::KeyboardModifiers keys = {}) {
    QTest::mouseRelease(windowOf(widget), Qt::LeftButton, keys, inWindow(widget, p));
}

// A move with whatever buttons are held since the last press.
void moveTo(QWidget* widget, QPoint p, Qt::KeyboardModifiers keys = {}) {
    QTest::mouseEvent(QTest::MouseMove, windowOf(widget), Qt::NoButton, keys,
                      inWindow(widget, p));
}

void click(QWidget* widget, QPoint p, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(windowOf(widget), button, {}, inWindow(widget, p));
}

// Moves with the held buttons from one point towards another in steps of at most step pixels
// along x, ending on the target.
void dragSteps(QWidget* widget, QPoint from, QPoint to, int step,
               Qt::KeyboardModifiers keys = {}) {
    const int n = std::max(1, (std::abs(to.x() - from.x()) + step - 1) / step);
    for (int i = 1; i <= n; ++i) {
        moveTo(widget, from + (to - from) * i / n, keys);
    }
}

// Answers every colour dialog that opens while it lives: the queued colours in turn with OK, an
// empty queue or an invalid colour with Cancel. Records what each dialog showed when it came up.
class ColourDialogs : public QObject {
public:
    struct Seen {
        QColor initial;
        bool viewHidden = false;
    };

    explicit ColourDialogs(CMainDlg& dlg) : dlg(dlg) {
        connect(&timer, &QTimer::timeout, this, [this] { poll(); });
        timer.start(5);
    }
    void choose(QColor colour) { answers.push_back(colour); }
    void cancel() { answers.push_back(QColor()); }
    const std::vector<Seen>& seen() const { return shown; }

private:
    void poll() {
        auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || dialog->property("answered").toBool() ||
            dialog->windowHandle() == nullptr || !dialog->windowHandle()->isExposed()) {
            return;
        }
        dialog->setProperty("answered", true);
        QOpenGLWidget* view = dlg.getOpenGLWnd().getGLWidget();
        shown.push_back({dialog->currentColor(),
                         !dlg.getOpenGLWnd().isDrawingEnabled() && !view->isVisible()});
        QColor colour;
        if (!answers.empty()) {
            colour = answers.front();
            answers.pop_front();
        }
        // Keys, not clicks: a dialog opened from a context menu comes up while the right
        // button that asked for the menu is still down, and Qt gives every click made then to
        // the window that got the press.
        if (colour.isValid()) {
            dialog->setCurrentColor(colour);
            QTest::keyClick(dialog, Qt::Key_Return);
        } else {
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
    }

    CMainDlg& dlg;
    QTimer timer;
    std::deque<QColor> answers;
    std::vector<Seen> shown;
};

// Answers every popup menu that opens while it lives: clicks the queued item text, or closes the
// menu with Escape when the queue is empty. Records the items each menu offered.
class Popups : public QObject {
public:
    Popups() {
        connect(&timer, &QTimer::timeout, this, [this] { poll(); });
        timer.start(5);
    }
    void choose(const QString& item) { answers.push_back(item); }
    const std::vector<QStringList>& shown() const { return offered; }

private:
    void poll() {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || menu->property("answered").toBool() || !menu->isVisible()) return;
        menu->setProperty("answered", true);
        QStringList items;
        for (QAction* action : menu->actions()) items << action->text();
        offered.push_back(items);
        QString pick;
        if (!answers.empty()) {
            pick = answers.front();
            answers.pop_front();
        }
        for (QAction* action : menu->actions()) {
            if (!pick.isEmpty() && action->text() == pick) {
                click(menu, menu->actionGeometry(action).center());
                return;
            }
        }
        QTest::keyClick(menu, Qt::Key_Escape);
    }

    QTimer timer;
    std::deque<QString> answers;
    std::vector<QStringList> offered;
};

const QStringList kPointMenu = {QStringLiteral("Reset View"), QStringLiteral("Zoom out"),
                                QStringLiteral("Farbe ändern..."), QStringLiteral("Löschen")};
const QStringList kNormalMenu = {QStringLiteral("Reset View"), QStringLiteral("Zoom out")};

// COLORREF of a colour: red in the lowest byte.
uint32_t colorRef(QColor c) {
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

// The density the editor gives a point placed at client column x of a control w pixels wide
// showing start..end (used only to find the column of a wanted density).
int densityAtColumn(int x, int w, int start, int end) {
    return start + int((1.0 - double(w - x) / w) * (end - start));
}

// The centre of a point's marker: where the cursor must be to hit it.
QPoint markerCentre(const ControlPoint& p) {
    return QPoint(p.markerRect.left + 5, p.markerRect.top + 5);
}

// The one test volume: 8 x 8 x 2 voxels of density 2000, so that every pixel of the slice shows
// the transfer table's entry for 2000.
constexpr int kDensity = 2000;

struct Scene {
    MainDlgFixture fx;
    ColourDialogs colours{fx.dlg()};
    Popups popups;

    CMainDlg& dlg() { return fx.dlg(); }
    CTransferFunctionCtrl& editor() { return fx.dlg().getTransferFunctionCtrl(); }
    QWidget* editorWidget() { return &editor(); }
    int w() { return editor().width(); }
    int h() { return editor().height(); }
    QString label() {
        return QString::fromStdString(fx.dlg().getDlgItem(IDC_INFO_LABEL)->getWindowText());
    }
    QString labelFirstLine() { return label().section(QLatin1Char('\n'), 0, 0); }
    const ControlPoint& point(int slot) { return editor().getPoints()[slot]; }

    bool open() {
        const std::vector<int16_t> samples(8 * 8 * 2, int16_t(kDensity));
        const bool ok = fx.dlg().openFile(fx.writeVolume("uniform.dat", 8, 8, 2, samples));
        fx.runIdle();
        return ok;
    }
    // A click on empty editor space answered with that colour: a new point there.
    void addPoint(QPoint at, QColor colour) {
        colours.choose(colour);
        click(editorWidget(), at);
    }
    void rightClick(QWidget* widget, QPoint at, const QString& item = QString()) {
        if (!item.isEmpty()) popups.choose(item);
        click(widget, at, Qt::RightButton);
    }
    // Whether the view renderer's slice shows the current transfer table: every voxel of the
    // test volume has the same density, so each pixel of the slice image is the table's entry
    // for it.
    bool sliceShowsTable() {
        const uint8_t* slice = fx.dlg().getOpenGLWnd().getViewRenderer().getSliceImageXY();
        const TransferEntry& e = fx.dlg().getVolData().getTransferTable()[kDensity];
        return slice != nullptr && slice[0] == e.red && slice[1] == e.green &&
               slice[2] == e.blue && slice[3] == e.alpha;
    }
    // The centre pixel of the view's current frame, after the idle paint step.
    QRgb viewCentre() {
        fx.runIdle();
        const QImage frame = fx.viewFrame();
        return frame.isNull() ? QRgb(0) : frame.pixel(frame.width() / 2, frame.height() / 2);
    }
};

QString labelText(int start, int end) {
    return QStringLiteral("Density (%1 - %2)\nAlpha: \nDensity: ").arg(start).arg(end);
}

}  // namespace

class TestCMainDlgTransferFunction : public QObject {
    Q_OBJECT

private slots:
    void clickOnEmptySpaceAsksForTheColour_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("OK adds a point") << true;
        QTest::newRow("Cancel adds none") << false;
    }

    void clickOnEmptySpaceAsksForTheColour() {
        QFETCH(bool, confirm);
        Scene s;
        QVERIFY(s.fx.isReady());
        QVERIFY(s.open());
        const QColor colour(200, 40, 10);
        if (confirm) {
            s.colours.choose(colour);
        } else {
            s.colours.cancel();
        }
        const QPoint at(s.w() / 4, s.h() / 2);
        click(s.editorWidget(), at);

        QCOMPARE(s.colours.seen().size(), size_t{1});
        QCOMPARE(s.colours.seen()[0].initial, QColor(0, 0, 0));
        QVERIFY(s.colours.seen()[0].viewHidden);
        QVERIFY(s.dlg().getOpenGLWnd().isDrawingEnabled());
        QVERIFY(s.dlg().getOpenGLWnd().getGLWidget()->isVisible());
        QCOMPARE(s.editor().getPointCount(), confirm ? 1 : 0);
        QVERIFY(s.dlg().getSelectedPoint() == nullptr);
        if (confirm) {
            const ControlPoint& p = s.point(0);
            QCOMPARE(p.colour, colorRef(colour));
            QCOMPARE(p.density, densityAtColumn(at.x(), s.w(), 0, 4095));
            // Placed at the click: the marker's rows are centred on it.
            QCOMPARE(p.markerRect.top, at.y() - 5);
            // The slice shows the new table at once: every density gets the point's colour.
            const TransferEntry& e = s.dlg().getVolData().getTransferTable()[kDensity];
            QCOMPARE(e.red, colour.red());
            QVERIFY(s.sliceShowsTable());
        }
    }

    // Where a click counts as on the editor: the left and top edges are inside, the right and
    // bottom edges outside (no colour dialog there).
    void clickEdges_data() {
        QTest::addColumn<int>("x");  // -1: right edge
        QTest::addColumn<int>("y");  // -1: bottom edge
        QTest::addColumn<bool>("inside");
        QTest::newRow("top-left corner") << 0 << 0 << true;
        QTest::newRow("right edge") << -1 << 10 << false;
        QTest::newRow("bottom edge") << 10 << -1 << false;
    }

    void clickEdges() {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(bool, inside);
        Scene s;
        QVERIFY(s.open());
        const QPoint at(x < 0 ? s.w() : x, y < 0 ? s.h() : y);
        click(s.editorWidget(), at);
        QCOMPARE(s.colours.seen().size(), size_t{inside ? 1u : 0u});
        QCOMPARE(s.editor().getPointCount(), 0);
    }

    void clickOnPointShowsItInTheLabel() {
        Scene s;
        QVERIFY(s.open());
        QWidget* ed = s.editorWidget();
        const int w = s.w();
        const int h = s.h();
        // The full range has about 7 densities per column, so zoom in with a Ctrl-drag around
        // 1200 until every density has a column of its own.
        int from = 0;
        while (densityAtColumn(from, w, 0, 4095) < 1150) ++from;
        int to = from;
        while (densityAtColumn(to, w, 0, 4095) < 1250) ++to;
        press(ed, QPoint(from - 1, h / 2), Qt::ControlModifier);
        moveTo(ed, QPoint(from, h / 2), Qt::ControlModifier);
        moveTo(ed, QPoint(to, h / 2), Qt::ControlModifier);
        release(ed, QPoint(to, h / 2), Qt::ControlModifier);
        const int start = s.editor().getRangeStart();
        const int end = s.editor().getRangeEnd();
        QVERIFY2(start < 1200 && 1200 < end && end - start < w, qPrintable(s.label()));

        // The column of density 1200 and the row of opacity 0.35 in the zoomed editor.
        int x = 0;
        while (x < w && densityAtColumn(x, w, start, end) != 1200) ++x;
        QVERIFY(x < w);
        int y = 0;
        while (y < h && (h - y - 5) * (1.0 / h) > 0.35) ++y;
        if (0.35 - (h - y - 5) * (1.0 / h) > (h - y + 1 - 5) * (1.0 / h) - 0.35) --y;
        s.addPoint(QPoint(x, y), Qt::green);
        QCOMPARE(s.editor().getPointCount(), 1);
        QCOMPARE(s.point(0).density, 1200);

        // Back to the full range through the context menu; the marker moves to 1200's column.
        s.rightClick(ed, QPoint(5, 5), QStringLiteral("Reset View"));
        QCOMPARE(s.label(), labelText(0, 4095));
        click(ed, markerCentre(s.point(0)));
        QCOMPARE(s.dlg().getSelectedPoint(), &s.point(0));
        QCOMPARE(s.label(), QStringLiteral("Density (0 - 4095)\nAlpha: 0.35\nDensity: 1200"));
        QCOMPARE(s.colours.seen().size(), size_t{1});
    }

    void ctrlDragZoomsAtTheRelease() {
        Scene s;
        QVERIFY(s.open());
        QWidget* ed = s.editorWidget();
        const int y = s.h() / 2;
        const int a = s.w() / 4;
        const int b = s.w() / 2;
        press(ed, QPoint(a - 10, y), Qt::ControlModifier);
        moveTo(ed, QPoint(a, y), Qt::ControlModifier);
        QVERIFY(!s.dlg().isSelectionStartPending());
        QVERIFY(!s.dlg().isZoomSelectionActive());
        dragSteps(ed, QPoint(a, y), QPoint(b, y), 20, Qt::ControlModifier);
        QVERIFY(s.dlg().isZoomSelectionActive());
        // The span runs from the first Ctrl move to the last one, not from the press.
        const int x0 = s.editor().getSelectionX0();
        const int x1 = s.editor().getSelectionX1();
        QVERIFY2(std::abs(x0 - a) <= 2 && std::abs(x1 - b) <= 4,
                 qPrintable(QStringLiteral("%1 %2").arg(x0).arg(x1)));
        QCOMPARE(s.editor().getZoomLevel(), 0);  // nothing before the release
        release(ed, QPoint(b, y), Qt::ControlModifier);

        QCOMPARE(s.editor().getZoomLevel(), 1);
        QVERIFY(!s.dlg().isZoomSelectionActive());
        const int w = s.w();
        QCOMPARE(s.editor().getRangeStart(), int(double(x0) / w * 4095));
        QCOMPARE(s.editor().getRangeEnd(), int(double(x1) / w * 4095));
        QCOMPARE(s.label(), labelText(s.editor().getRangeStart(), s.editor().getRangeEnd()));
        QVERIFY(s.colours.seen().empty());
        QCOMPARE(s.editor().getPointCount(), 0);
    }

    // A Ctrl-drag of one step sets only the start: the release zooms nothing and counts as a
    // click. The next Ctrl-drag starts afresh once the cursor has crossed the editor without it.
    void oneStepCtrlDragIsAClick() {
        Scene s;
        QVERIFY(s.open());
        QWidget* ed = s.editorWidget();
        const int y = s.h() / 2;
        const int a = s.w() / 2;
        s.colours.cancel();
        press(ed, QPoint(a, y), Qt::ControlModifier);
        moveTo(ed, QPoint(a + 1, y), Qt::ControlModifier);
        release(ed, QPoint(a + 1, y), Qt::ControlModifier);
        QCOMPARE(s.editor().getZoomLevel(), 0);
        QCOMPARE(s.colours.seen().size(), size_t{1});
        QVERIFY(!s.dlg().isSelectionStartPending());

        moveTo(ed, QPoint(20, y));
        QVERIFY(s.dlg().isSelectionStartPending());
        const int c = s.w() / 8;
        const int d = s.w() / 4;
        press(ed, QPoint(c - 1, y), Qt::ControlModifier);
        moveTo(ed, QPoint(c, y), Qt::ControlModifier);
        dragSteps(ed, QPoint(c, y), QPoint(d, y), 20, Qt::ControlModifier);
        const int x0 = s.editor().getSelectionX0();
        QVERIFY2(std::abs(x0 - c) <= 2, qPrintable(QString::number(x0)));
        release(ed, QPoint(d, y), Qt::ControlModifier);
        QCOMPARE(s.editor().getZoomLevel(), 1);
        QVERIFY(s.editor().getRangeStart() < densityAtColumn(c + 3, s.w(), 0, 4095));
        QVERIFY(s.editor().getRangeEnd() < densityAtColumn(d + 5, s.w(), 0, 4095));
        QCOMPARE(s.colours.seen().size(), size_t{1});
    }

    // Letting go of Ctrl during a Ctrl-drag: the following moves drag a point under the cursor,
    // and the span marked so far is still applied at the release (no colour dialog).
    void releasingCtrlMidDragMovesPointsAndStillZooms() {
        Scene s;
        QVERIFY(s.open());
        QWidget* ed = s.editorWidget();
        const int y = s.h() / 2;
        s.addPoint(QPoint(s.w() / 2, y), Qt::red);
        QCOMPARE(s.editor().getPointCount(), 1);
        const ControlPoint before = s.point(0);

        const int a = s.w() / 8;
        const int b = s.w() / 4;
        press(ed, QPoint(a - 1, y), Qt::ControlModifier);
        moveTo(ed, QPoint(a, y), Qt::ControlModifier);
        dragSteps(ed, QPoint(a, y), QPoint(b, y), 20, Qt::ControlModifier);
        QVERIFY(s.dlg().isZoomSelectionActive());
        const int x0 = s.editor().getSelectionX0();
        const int x1 = s.editor().getSelectionX1();
        // Ctrl up: over to the point and on with it, up and to the right.
        const QPoint centre = markerCentre(s.point(0));
        dragSteps(ed, QPoint(b, y), centre, 3);
        QVERIFY(s.dlg().isPointDragged());
        dragSteps(ed, centre, centre + QPoint(30, -12), 3);
        QCOMPARE(s.editor().getSelectionX0(), x0);
        QCOMPARE(s.editor().getSelectionX1(), x1);
        const ControlPoint moved = s.point(0);
        QVERIFY(moved.density > before.density);
        QVERIFY(moved.alpha > before.alpha);
        release(ed, centre + QPoint(30, -12));

        QVERIFY(s.colours.seen().size() == 1);  // only the one that added the point
        QCOMPARE(s.editor().getPointCount(), 1);
        QCOMPARE(s.editor().getZoomLevel(), 1);
        QCOMPARE(s.editor().getRangeStart(), int(double(x0) / s.w() * 4095));
        QVERIFY(!s.dlg().isPointDragged());
    }

    // A plain drag from empty space picks up the point whose marker the cursor reaches; the
    // release then adds nothing, and the label shows the point where it was left.
    void dragFromEmptySpacePicksUpAPoint() {
        Scene s;
        QVERIFY(s.open());
        QWidget* ed = s.editorWidget();
        const int y = s.h() / 2;
        s.addPoint(QPoint(s.w() / 2, y), Qt::blue);
        const QPoint centre = markerCentre(s.point(0));
        const QPoint start = centre - QPoint(40, 0);
        const QPoint end = centre + QPoint(45, 0);
        press(ed, start);
        // Up to the pixel left of the marker: nothing is picked up yet.
        dragSteps(ed, start, centre - QPoint(6, 0), 3);
        QVERIFY(!s.dlg().isPointDragged());
        QVERIFY(s.dlg().getSelectedPoint() == nullptr);
        dragSteps(ed, centre - QPoint(6, 0), end, 3);
        QVERIFY(s.dlg().isPointDragged());
        QCOMPARE(s.point(0).density, densityAtColumn(end.x(), s.w(), 0, 4095));
        // The label follows the drag.
        QCOMPARE(s.label(), QStringLiteral("Density (0 - 4095)\nAlpha: %1\nDensity: %2")
                                .arg(double(s.point(0).alpha), 0, 'f', 2)
                                .arg(s.point(0).density));
        release(ed, end);
        QCOMPARE(s.colours.seen().size(), size_t{1});
        QCOMPARE(s.editor().getPointCount(), 1);
        QCOMPARE(s.dlg().getSelectedPoint(), &s.point(0));
        QVERIFY(!s.dlg().isPointDragged());
    }

    void contextMenus_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("on a point") << "point" << kPointMenu;
        QTest::newRow("on empty editor space") << "empty" << kNormalMenu;
        QTest::newRow("editor's top-left corner") << "corner" << kNormalMenu;
        QTest::newRow("editor's right edge") << "right edge" << QStringList();
        QTest::newRow("on the info label") << "label" << QStringList();
    }

    void contextMenus() {
        QFETCH(QString, where);
        QFETCH(QStringList, items);
        Scene s;
        QVERIFY(s.open());
        QWidget* ed = s.editorWidget();
        s.addPoint(QPoint(s.w() / 2, s.h() / 2), Qt::red);
        const ControlPoint* point = &s.point(0);
        QWidget* target = ed;
        QPoint at;
        if (where == "point") at = markerCentre(*point);
        if (where == "empty") at = QPoint(s.w() / 4, s.h() / 2);
        if (where == "corner") at = QPoint(0, 0);
        if (where == "right edge") at = QPoint(s.w(), s.h() / 2);
        if (where == "label") {
            target = s.fx.widget(IDC_INFO_LABEL);
            at = target->rect().center();
        }
        s.rightClick(target, at);
        QTRY_COMPARE(s.popups.shown().size(), size_t{items.isEmpty() ? 0u : 1u});
        if (!items.isEmpty()) QCOMPARE(s.popups.shown()[0], items);
        // The hit test of the menu decides the selected point.
        if (where == "point") QCOMPARE(s.dlg().getSelectedPoint(), point);
        if (where == "empty") QVERIFY(s.dlg().getSelectedPoint() == nullptr);
    }

    void deletePoint_data() {
        QTest::addColumn<bool>("zoomedAway");
        QTest::newRow("visible point") << false;
        QTest::newRow("point outside the zoomed range") << true;
    }

    void deletePoint() {
        QFETCH(bool, zoomedAway);
        Scene s;
        QVERIFY(s.open());
        QWidget* ed = s.editorWidget();
        const int y = s.h() / 2;
        s.addPoint(QPoint(s.w() / 4, y), Qt::red);
        s.addPoint(QPoint(3 * s.w() / 4, y), Qt::blue);
        QCOMPARE(s.editor().getPointCount(), 2);
        const int keptDensity = s.point(0).density;
        const QPoint target = markerCentre(s.point(1));
        if (zoomedAway) {
            // Zoom into the left half: the right point leaves the range but its marker keeps
            // the place where it was last drawn.
            press(ed, QPoint(1, y), Qt::ControlModifier);
            moveTo(ed, QPoint(2, y), Qt::ControlModifier);
            dragSteps(ed, QPoint(2, y), QPoint(s.w() / 2, y), 20, Qt::ControlModifier);
            release(ed, QPoint(s.w() / 2, y), Qt::ControlModifier);
            QCOMPARE(s.editor().getZoomLevel(), 1);
            QVERIFY(!s.editor().isInRange(s.point(1)));
        }
        s.rightClick(ed, target, QStringLiteral("Löschen"));
        QTRY_COMPARE(s.popups.shown().size(), size_t{1});
        QCOMPARE(s.popups.shown()[0], kPointMenu);
        if (zoomedAway) {
            QCOMPARE(s.editor().getPointCount(), 2);
            QCOMPARE(s.dlg().getSelectedPoint(), &s.point(1));
            return;
        }
        QCOMPARE(s.editor().getPointCount(), 1);
        QCOMPARE(s.point(0).density, keptDensity);
        QVERIFY(s.dlg().getSelectedPoint() == nullptr);
        QCOMPARE(s.label(), labelText(0, 4095));
        // The slice lost the blue point's share of the colour.
        QCOMPARE(s.dlg().getVolData().getTransferTable()[kDensity].blue, 0);
        QVERIFY(s.sliceShowsTable());

        // The two point commands arriving without a point (only a menu over a point offers
        // them): nothing happens, no colour dialog opens.
        CWnd::sendCommand(s.fx.client(), ID_CHANGE_COLOUR, 0, nullptr);
        CWnd::sendCommand(s.fx.client(), ID_DELETE_POINT, 0, nullptr);
        QTest::qWait(50);
        QCOMPARE(s.colours.seen().size(), size_t{2});
        QCOMPARE(s.editor().getPointCount(), 1);
    }

    // The point commands act on the selected slot. Only a menu over a point offers them, but
    // should that slot no longer hold a point when they arrive, they must leave it alone.
    void pointCommandsOnASlotThatIsNoLongerAPoint() {
        Scene s;
        QVERIFY(s.open());
        QWidget* ed = s.editorWidget();
        const int y = s.h() / 2;
        s.addPoint(QPoint(s.w() / 4, y), Qt::red);
        s.addPoint(QPoint(3 * s.w() / 4, y), Qt::blue);
        QCOMPARE(s.editor().getPointCount(), 2);
        // Slot 1 becomes the selected point through its menu, closed without a choice.
        s.rightClick(ed, markerCentre(s.point(1)));
        QTRY_COMPARE(s.popups.shown().size(), size_t{1});
        QCOMPARE(s.popups.shown()[0], kPointMenu);
        QCOMPARE(s.dlg().getSelectedPoint(), &s.point(1));
        // The editor loses its other point, so the selected slot lies beyond the point count.
        s.editor().deletePoint(s.editor().hitTest(markerCentre(s.point(0)).x(),
                                                   markerCentre(s.point(0)).y()));
        QCOMPARE(s.editor().getPointCount(), 1);
        const ControlPoint kept = s.point(0);
        QCOMPARE(kept.colour, 0xFF0000u);

        s.colours.choose(Qt::green);
        CWnd::sendCommand(s.fx.client(), ID_CHANGE_COLOUR, 0, nullptr);
        CWnd::sendCommand(s.fx.client(), ID_DELETE_POINT, 0, nullptr);
        QTest::qWait(50);
        QCOMPARE(s.colours.seen().size(), size_t{2});  // only the two that added the points
        QCOMPARE(s.editor().getPointCount(), 1);
        QCOMPARE(s.point(0).density, kept.density);
        QCOMPARE(s.point(0).colour, kept.colour);
        QCOMPARE(s.point(1).density, 0);
        QCOMPARE(s.point(1).colour, 0u);
        QVERIFY(s.dlg().getOpenGLWnd().isDrawingEnabled());
    }

    // A point move changes the transfer table at every step, but the slice is rebuilt from it
    // only when the button goes up, wherever that happens.
    void pointMoveRebuildsTheSliceAtTheRelease_data() {
        QTest::addColumn<bool>("releaseOnEditor");
        QTest::newRow("released on the editor") << true;
        QTest::newRow("released beside the editor") << false;
    }

    void pointMoveRebuildsTheSliceAtTheRelease() {
        QFETCH(bool, releaseOnEditor);
        Scene s;
        QVERIFY(s.open());
        QWidget* ed = s.editorWidget();
        // A low point to the right of the test density: dragging it up raises the opacity
        // that density gets.
        s.addPoint(QPoint(3 * s.w() / 4, s.h() - 15), Qt::red);
        const uint8_t* slice = s.dlg().getOpenGLWnd().getViewRenderer().getSliceImageXY();
        const VolData& volume = s.dlg().getVolData();
        const int alphaBefore = volume.getTransferTable()[kDensity].alpha;
        QCOMPARE(int(slice[3]), alphaBefore);
        const QRgb before = s.viewCentre();

        QPoint at = markerCentre(s.point(0));
        press(ed, at);
        for (int i = 0; i < 15; ++i) {
            at -= QPoint(0, 3);
            moveTo(ed, at);
        }
        QVERIFY(s.dlg().isPointDragged());
        const int alphaMoved = volume.getTransferTable()[kDensity].alpha;
        QVERIFY2(alphaMoved > alphaBefore + 20,
                 qPrintable(QStringLiteral("%1 %2").arg(alphaBefore).arg(alphaMoved)));
        QCOMPARE(int(slice[3]), alphaBefore);
        QCOMPARE(s.viewCentre(), before);

        const QPoint end = releaseOnEditor ? at : QPoint(s.w() + 20, s.h() / 2);
        if (!releaseOnEditor) moveTo(ed, end);
        release(ed, end);
        QVERIFY(!s.dlg().isPointDragged());
        QCOMPARE(s.colours.seen().size(), size_t{1});
        QCOMPARE(s.editor().getPointCount(), 1);
        QCOMPARE(int(slice[3]), alphaMoved);
        const QRgb after = s.viewCentre();
        QVERIFY2(qRed(after) > qRed(before) + 20,
                 qPrintable(QStringLiteral("%1 %2").arg(before, 0, 16).arg(after, 0, 16)));
    }

    // "Zoom out" at the outermost level changes no range but still rebuilds the slice from the
    // current table and refreshes the label.
    void zoomOutAtTheOutermostLevelRebuildsTheSlice() {
        Scene s;
        QVERIFY(s.open());
        VolData& volume = s.dlg().getVolData();
        // A table the slice has not been built from yet: one red point.
        ControlPoint red;
        red.density = 1000;
        red.alpha = 0.5f;
        red.colour = 0x0000FF;
        volume.buildTransferTable(0, 4095, &red, 1);
        const TransferEntry expected = volume.getTransferTable()[kDensity];
        QCOMPARE(expected.red, 255);
        const uint8_t* slice = s.dlg().getOpenGLWnd().getViewRenderer().getSliceImageXY();
        QVERIFY(slice[0] != 255);
        s.dlg().getDlgItem(IDC_INFO_LABEL)->setWindowText("stale");

        s.rightClick(s.editorWidget(), QPoint(s.w() / 2, s.h() / 2), QStringLiteral("Zoom out"));
        QTRY_COMPARE(s.popups.shown().size(), size_t{1});
        QCOMPARE(s.editor().getZoomLevel(), 0);
        QCOMPARE(s.label(), labelText(0, 4095));
        QCOMPARE(int(slice[0]), expected.red);
        QCOMPARE(int(slice[1]), expected.green);
        QCOMPARE(int(slice[3]), expected.alpha);
        const QRgb pixel = s.viewCentre();
        QVERIFY2(qRed(pixel) > 100 && qGreen(pixel) == 0 && qBlue(pixel) == 0,
                 qPrintable(QString::number(pixel, 16)));
    }

    // Each zoom step, "Zoom out" and "Reset View" rebuild the slice: a zoom clears the table
    // outside the visible range, so the slice goes dark once the range leaves out the volume's
    // density and lights up again when it comes back.
    void resetViewAndZoomOutAfterAZoom() {
        Scene s;
        QVERIFY(s.open());
        QWidget* ed = s.editorWidget();
        const int y = s.h() / 2;
        s.addPoint(QPoint(s.w() / 4, y), Qt::red);
        const auto alphaShown = [&] {
            return int(s.dlg().getOpenGLWnd().getViewRenderer().getSliceImageXY()[3]);
        };
        QVERIFY(alphaShown() > 0);
        for (int level = 0; level < 2; ++level) {
            press(ed, QPoint(29, 10), Qt::ControlModifier);
            moveTo(ed, QPoint(30, 10), Qt::ControlModifier);
            dragSteps(ed, QPoint(30, 10), QPoint(s.w() / 2, 10), 20, Qt::ControlModifier);
            release(ed, QPoint(s.w() / 2, 10), Qt::ControlModifier);
            // Over the editor without the drag: the next Ctrl-drag starts afresh.
            moveTo(ed, QPoint(s.w() / 2 + 5, 10));
            QVERIFY(s.sliceShowsTable());
        }
        QCOMPARE(s.editor().getZoomLevel(), 2);
        QVERIFY(s.editor().getRangeEnd() < kDensity);
        QCOMPARE(alphaShown(), 0);
        s.rightClick(ed, QPoint(s.w() / 2, y), QStringLiteral("Zoom out"));
        QTRY_COMPARE(s.editor().getZoomLevel(), 1);
        QCOMPARE(s.label(), labelText(s.editor().getRangeStart(), s.editor().getRangeEnd()));
        QVERIFY(s.editor().getRangeEnd() < 4095);
        QVERIFY(s.editor().getRangeEnd() > kDensity);
        QVERIFY(s.sliceShowsTable());
        QVERIFY(alphaShown() > 0);
        const int alphaZoomed = alphaShown();
        s.rightClick(ed, QPoint(s.w() / 2, y), QStringLiteral("Reset View"));
        QTRY_COMPARE(s.editor().getRangeEnd(), 4095);
        QCOMPARE(s.editor().getZoomLevel(), 0);
        QCOMPARE(s.label(), labelText(0, 4095));
        QVERIFY(s.sliceShowsTable());
        QVERIFY(alphaShown() != alphaZoomed);
    }

    // "Farbe ändern..." recolours the point, and the view's slice shows the new colour.
    void changeColourRecoloursTheSlice_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }

    void changeColourRecoloursTheSlice() {
        QFETCH(bool, confirm);
        Scene s;
        QVERIFY(s.open());
        QWidget* ed = s.editorWidget();
        s.addPoint(QPoint(s.w() / 4, s.h() / 2), QColor(255, 0, 0));
        const QRgb red = s.viewCentre();
        const int alpha = s.dlg().getVolData().getTransferTable()[kDensity].alpha;
        QVERIFY2(alpha > 100, qPrintable(QString::number(alpha)));
        QVERIFY2(std::abs(qRed(red) - alpha) <= 2 && qGreen(red) == 0 && qBlue(red) == 0,
                 qPrintable(QString::number(red, 16)));

        if (confirm) {
            s.colours.choose(QColor(0, 0, 255));
        } else {
            s.colours.cancel();
        }
        s.rightClick(ed, markerCentre(s.point(0)), QStringLiteral("Farbe ändern..."));
        QTRY_COMPARE(s.colours.seen().size(), size_t{2});
        QCOMPARE(s.colours.seen()[1].initial, QColor(0, 0, 0));
        QVERIFY(s.colours.seen()[1].viewHidden);
        QVERIFY(s.dlg().getOpenGLWnd().isDrawingEnabled());
        QCOMPARE(s.point(0).colour, confirm ? 0xFF0000u : 0x0000FFu);
        const QRgb after = s.viewCentre();
        if (confirm) {
            QVERIFY2(qRed(after) == 0 && qGreen(after) == 0 && std::abs(qBlue(after) - alpha) <= 2,
                     qPrintable(QString::number(after, 16)));
        } else {
            QCOMPARE(after, red);
        }
    }

    // Before any volume is loaded the mouse input still reaches the handlers: a click asks for
    // a colour, and the edits that follow change nothing.
    void withoutVolumeAClickChangesNothing() {
        Scene s;
        QVERIFY(s.fx.isReady());
        QVERIFY(!s.editor().isEnabled());
        s.addPoint(QPoint(s.w() / 2, s.h() / 2), Qt::red);
        QCOMPARE(s.colours.seen().size(), size_t{1});
        QCOMPARE(s.editor().getPointCount(), 0);
        QVERIFY(s.dlg().getOpenGLWnd().isDrawingEnabled());
        s.rightClick(s.editorWidget(), QPoint(s.w() / 2, s.h() / 2), QStringLiteral("Zoom out"));
        QTRY_COMPARE(s.popups.shown().size(), size_t{1});
        QCOMPARE(s.popups.shown()[0], kNormalMenu);
    }
};

TESSARON_REGISTER_TEST(CMainDlgTransferFunction, TestCMainDlgTransferFunction);

#include "tst_CMainDlgTransferFunction.moc"

// The anchor layout: the integer rule (truncating divisions) for each edge, untouched controls
// that keep their rectangle, one-line controls that keep their height, combo boxes whose list
// takes the growth, and the resizable dialog growing with the main dialog's anchors (by 100
// pixels, and the whole settings panel at the sizes a user gives the window): minimum size and
// size grip.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSizeGrip>
#include <QSlider>
#include <QTest>
#include <map>
#include <vector>

#include "AnchorLayout.h"
#include "CCheckableGroupBox.h"
#include "CResizableDialog.h"
#include "RecordingDialog.h"
#include "TestRegistry.h"
#include "WinDefs.h"

// Lets WinRect travel through QVariant, which addColumn<WinRect>() and QFETCH(WinRect, ...) below
// rely on. The macro specialises a Qt template, so it has to stand at global scope, ahead of the
// unnamed namespace and of its first use.
Q_DECLARE_METATYPE(WinRect)

namespace {

using K = ControlKind;

// Counts geometry events of the widget it is installed on as an event filter, so a test can tell
// "left alone" from "moved and put back", which a comparison of the final rectangles can't.
class MoveCounter : public QObject {
public:
    int moves = 0;
    // Returning false passes the event on, so the watched widget still handles it. A change of
    // both place and size arrives as two events and adds 2, so the counter tells none from some,
    // not how many layout steps there were.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) ++moves;
        return false;
    }
};

// Controls of the main dialog's template that carry the different anchors.
DialogTemplate mainDialogPart() {
    // Each item gives kind, id, caption, x, y, width and height, then an optional style. Control
    // 9999 is here to get no anchor in dialogGrowingBy100(), which expects it to stay where it is.
    DialogTemplate t;
    t.width = 598;
    t.height = 370;
    t.caption = "Tessaron - Nebulith";
    t.items = {
        RecordingDialog::item(K::Static, 1000, "", 6, 6, 408, 246),
        RecordingDialog::item(K::GroupBox, 1002, "Transfereinstellungen", 12, 264, 402, 96),
        RecordingDialog::item(K::Static, 1004, "", 18, 276, 288, 78),
        RecordingDialog::item(K::GroupBox, 1016, "Einstellungen", 426, 6, 156, 354),
        RecordingDialog::item(K::GroupBox, 1005, "Slices", 432, 18, 144, 66),
        RecordingDialog::item(K::Button, 1012, "XY", 438, 30, 24, 12, BS_AUTORADIOBUTTON),
        RecordingDialog::item(K::Trackbar, 1006, "", 462, 30, 108, 12),
        RecordingDialog::item(K::GroupBox, 1015, "Rendering", 432, 90, 144, 264),
        RecordingDialog::item(K::Button, 1022, "High Quality", 438, 110, 133, 16),
        RecordingDialog::item(K::ProgressBar, 1037, "", 437, 324, 131, 14),
        RecordingDialog::item(K::Button, 1, "OK", 426, 342, 50, 16, BS_DEFPUSHBUTTON),
        RecordingDialog::item(K::Static, 9999, "not anchored", 20, 20, 40, 10),
    };
    // Item 0 is control 1000. The index follows the order of the list above, so an item inserted
    // before it would hide another control instead.
    t.items[0].hidden = true;
    return t;
}

// The settings panel of the main dialog's template.
DialogTemplate settingsPanel() {
    // Unlike mainDialogPart(), this part has every control of both groups, since
    // panelAtEverySize() checks how they lie relative to each other and to their boxes.
    DialogTemplate t;
    t.width = 598;
    t.height = 370;
    t.caption = "panel";
    t.pointSize = 8;
    // By the Windows dialog convention WS_GROUP starts a new group of radio buttons: 1012 opens
    // the one with 1013 and 1014, and 1023 opens the one with 1025 and 1026. The order of the
    // items therefore matters as well as their places.
    const unsigned radio = BS_AUTORADIOBUTTON;
    const unsigned check = BS_AUTOCHECKBOX;
    t.items = {
        RecordingDialog::item(K::GroupBox, 1016, "Einstellungen", 426, 6, 156, 354),
        RecordingDialog::item(K::GroupBox, 1005, "Slices", 432, 18, 144, 66),
        RecordingDialog::item(K::Button, 1012, "XY", 438, 30, 24, 12, radio | WS_GROUP),
        RecordingDialog::item(K::Trackbar, 1006, "", 462, 30, 108, 12),
        RecordingDialog::item(K::Button, 1013, "YZ", 438, 48, 24, 12, radio),
        RecordingDialog::item(K::Trackbar, 1010, "", 462, 48, 108, 12),
        RecordingDialog::item(K::Button, 1014, "XZ", 438, 66, 24, 12, radio),
        RecordingDialog::item(K::Trackbar, 1011, "", 462, 66, 108, 12),
        RecordingDialog::item(K::GroupBox, 1015, "Rendering", 432, 90, 144, 264),
        RecordingDialog::item(K::Button, 1022, "High Quality", 438, 110, 133, 16),
        RecordingDialog::item(K::Static, 1034, "Hitvalue", 438, 132, 36, 12),
        RecordingDialog::item(K::Trackbar, 1024, "", 474, 132, 95, 12),
        RecordingDialog::item(K::Button, 1023, "First Hit", 438, 204, 127, 12, radio | WS_GROUP),
        RecordingDialog::item(K::Button, 1025, "Max Intensity", 438, 222, 126, 14, radio),
        RecordingDialog::item(K::Button, 1026, "Composite", 438, 241, 126, 18, radio),
        RecordingDialog::item(K::Button, 1027, "Trilinear Filter", 438, 258, 126, 18, check),
        RecordingDialog::item(K::Button, 1028, "Use Light", 438, 276, 125, 13, check),
        RecordingDialog::item(K::Static, 1032, "Step Size", 438, 150, 36, 12),
        RecordingDialog::item(K::Static, 1033, "Img Size", 438, 168, 30, 12),
        RecordingDialog::item(K::ComboBox, 1035, "", 480, 148, 84, 50),
        RecordingDialog::item(K::ComboBox, 1036, "", 480, 168, 84, 48),
        RecordingDialog::item(K::ProgressBar, 1037, "", 437, 324, 131, 14),
        RecordingDialog::item(K::Static, 1039, "Progress", 440, 310, 127, 10),
    };
    // Items 19 and 20 are the combo boxes 1035 and 1036, counted from 0 in the list above. Adding
    // or moving an entry before them means changing both indexes.
    t.items[19].items = {"0.01", "0.25", "0.50", "0.75", "1.0", "8.0"};
    t.items[20].items = {"64", "128", "256", "512", "1024", "2048"};
    return t;
}

// The controls inside each group box, without the box itself, because the box grows while these
// keep their size. The first id of each list is the reference in checkGroup(): its shift is the
// one that the others must share.
const std::vector<int> kSlicesControls = {1012, 1006, 1013, 1010, 1014, 1011};
const std::vector<int> kRenderingControls = {1022, 1034, 1024, 1032, 1035, 1033, 1036,
                                             1023, 1025, 1026, 1027, 1028, 1037, 1039};

}  // namespace

// Works at two levels. Some tests drive AnchorLayout directly on bare widgets, where the sizes are
// chosen and the expected rectangles are exact numbers; the others resize a CResizableDialog built
// from a template and compare with the rectangles recorded beforehand. Qt Test runs the private
// slots, and calls a slot ending in _data first to supply the rows for the slot of the same name.
class TestAnchorLayout : public QObject {
    Q_OBJECT

private slots:
    // The tl and br columns are the anchors of the top-left and bottom-right corners in percent of
    // the client size; -1, -1 means no second anchor, so the size is kept. The odd sizes of the
    // first row tell two roundings apart: 102 * 50 / 100 - 101 * 50 / 100 = 51 - 50 moves the
    // control by 1, while dividing the growth, (102 - 101) * 50 / 100, would give 0 and leave it
    // at 10.
    void edgesFollowTheirAnchors_data() {
        QTest::addColumn<int>("tlX");
        QTest::addColumn<int>("tlY");
        QTest::addColumn<int>("brX");
        QTest::addColumn<int>("brY");
        QTest::addColumn<QSize>("before");
        QTest::addColumn<QSize>("after");
        QTest::addColumn<WinRect>("expected");
        // The control starts at (10, 20, 40, 60).
        // left = 102 * 50 / 100 + (10 - 101 * 50 / 100) = 51 - 40 = 11;
        // top = 100 * 50 / 100 + (20 - 99 * 50 / 100) = 50 - 29 = 21; size kept.
        QTest::newRow("centre anchor, odd sizes")
            << 50 << 50 << -1 << -1 << QSize(101, 99) << QSize(102, 100) << WinRect{11, 21, 41, 61};
        // left = 150 * 33 / 100 + (10 - 33) = 49 - 23 = 26;
        // right = 150 * 67 / 100 + (40 - 67) = 100 - 27 = 73; top stays 20;
        // bottom = 130 + (60 - 100) = 90.
        QTest::newRow("stretched between anchors") << 33 << 0 << 67 << 100 << QSize(100, 100)
                                                   << QSize(150, 130) << WinRect{26, 20, 73, 90};
        // An anchor of 0 percent adds 0 * size / 100 = 0 at both sizes, so growth of 200 x 100
        // changes no edge.
        QTest::newRow("top-left anchor keeps place")
            << 0 << 0 << -1 << -1 << QSize(100, 100) << QSize(300, 200) << WinRect{10, 20, 40, 60};
        // Shrinking: left = 90 + (10 - 100) = 0, right = 90 + (40 - 100) = 30.
        QTest::newRow("right anchor, smaller")
            << 100 << 0 << 100 << 0 << QSize(100, 100) << QSize(90, 100) << WinRect{0, 20, 30, 60};
    }

    // Checks the rule twice: as the rectangle that computeRect() calculates, then as the geometry
    // that arrangeLayout() gives the widget. The parent is never resized to the new size; the
    // layout works from the sizes passed to it.
    void edgesFollowTheirAnchors() {
        QFETCH(int, tlX);
        QFETCH(int, tlY);
        QFETCH(int, brX);
        QFETCH(int, brY);
        QFETCH(QSize, before);
        QFETCH(QSize, after);
        QFETCH(WinRect, expected);
        QWidget parent;
        parent.resize(before);
        QWidget control(&parent);
        // Position and size here, so the edges are left 10, top 20, right 10 + 30 = 40 and bottom
        // 20 + 40 = 60, the start rectangle of the rows.
        control.setGeometry(10, 20, 30, 40);
        AnchorLayout layout;
        layout.addAnchor(&control, AnchorPoint{tlX, tlY}, AnchorPoint{brX, brY}, before.width(),
                         before.height());
        // Index 0 is the first control added. The control still has its start geometry here, so
        // the calculation is tested before anything has moved.
        QCOMPARE(layout.computeRect(0, after.width(), after.height()), expected);
        layout.arrangeLayout(after.width(), after.height());
        // WinRect holds edges with right and bottom exclusive, while QRect is built from a size.
        // In the stretched row {26, 20, 73, 90} becomes 47 wide and 70 high.
        QCOMPARE(control.geometry(),
                 QRect(expected.left, expected.top, expected.width(), expected.height()));
    }

    // Both controls get the same layout pass, but only one has an anchor that moves with the
    // client size. The moving one proves that the pass did something, so a count of 0 for the
    // other means something.
    void unchangedControlsAreNotTouched() {
        QWidget parent;
        parent.resize(200, 100);
        QWidget fixed(&parent);
        fixed.setGeometry(5, 5, 20, 20);
        QWidget moving(&parent);
        moving.setGeometry(150, 5, 20, 20);
        AnchorLayout layout;
        layout.addAnchor(&fixed, AnchorPoint{0, 0}, NOANCHOR, 200, 100);
        layout.addAnchor(&moving, AnchorPoint{100, 0}, NOANCHOR, 200, 100);
        MoveCounter fixedMoves;
        MoveCounter movingMoves;
        fixed.installEventFilter(&fixedMoves);
        moving.installEventFilter(&movingMoves);
        // Qt holds back move and resize events of a hidden widget until it is shown. Showing the
        // parent and running the event loop delivers those of the set-up, and the counters are
        // then reset so that they see just the layout pass.
        parent.show();
        QCoreApplication::processEvents();
        fixedMoves.moves = 0;
        movingMoves.moves = 0;
        layout.arrangeLayout(260, 140);
        QCoreApplication::processEvents();
        QCOMPARE(fixedMoves.moves, 0);
        QVERIFY(movingMoves.moves > 0);
        // left = 260 + (150 - 200) = 210; the top has an anchor of 0 percent and stays 5.
        QCOMPARE(moving.geometry(), QRect(210, 5, 20, 20));
    }

    // Gives the dialog the different kinds of anchor side by side and checks each control against
    // its own start rectangle after one resize.
    void dialogGrowingBy100() {
        CResizableDialog dlg(mainDialogPart());
        dlg.create();
        // Without a second anchor a control only moves. The entries below that pass a second point
        // let the two corners move by different amounts, which is what stretches them.
        const AnchorPoint same = NOANCHOR;
        dlg.addAnchor(1, AnchorPoint{100, 0}, same);
        dlg.addAnchor(1000, AnchorPoint{0, 0}, same);
        dlg.addAnchor(1004, AnchorPoint{0, 100}, same);
        dlg.addAnchor(1002, AnchorPoint{0, 100}, same);
        dlg.addAnchor(1012, AnchorPoint{100, 50}, same);
        dlg.addAnchor(1006, AnchorPoint{100, 50}, same);
        dlg.addAnchor(1005, AnchorPoint{100, 0}, AnchorPoint{100, 50});
        dlg.addAnchor(1037, AnchorPoint{100, 50}, AnchorPoint{100, 100});
        dlg.addAnchor(1022, AnchorPoint{100, 50}, AnchorPoint{100, 100});
        dlg.addAnchor(1015, AnchorPoint{100, 50}, AnchorPoint{100, 100});
        dlg.addAnchor(1016, AnchorPoint{100, 0}, AnchorPoint{100, 100});
        // Recorded after the anchors are added and before the resize, so the comparisons don't
        // depend on how many pixels the template's units come to.
        std::map<int, QRect> start;
        for (int id : {1, 1000, 1002, 1004, 1005, 1006, 1012, 1015, 1016, 1022, 1037, 9999}) {
            start[id] = dlg.getDlgItem(id)->getSafeHwnd()->geometry();
        }
        const WinRect client0 = dlg.getClientRect();
        QDialog* frame = dlg.getFrame();
        // With a growth of exactly 100 an anchor of p percent moves by p pixels whatever the start
        // size: (s + 100) * p / 100 equals s * p / 100 + p with no rounding left over. That's why
        // the checks below can be exact even for the 50 percent anchors.
        frame->resize(frame->width() + 100, frame->height() + 100);
        QCoreApplication::processEvents();
        // The expected shifts are shares of the client's growth, so the frame's growth has to
        // reach the client area in full before they mean anything.
        QCOMPARE(dlg.getClientRect().width(), client0.width() + 100);
        QCOMPARE(dlg.getClientRect().height(), client0.height() + 100);

        const auto now = [&](int id) { return dlg.getDlgItem(id)->getSafeHwnd()->geometry(); };
        // "Einstellungen": 100 right, 100 taller.
        QCOMPARE(now(1016), start[1016].translated(100, 0).adjusted(0, 0, 0, 100));
        // "Slices": 100 right, 50 taller; its radio and trackbar 100 right, 50 down.
        QCOMPARE(now(1005), start[1005].translated(100, 0).adjusted(0, 0, 0, 50));
        QCOMPARE(now(1012), start[1012].translated(100, 50));
        QCOMPARE(now(1006), start[1006].translated(100, 50));
        // "Rendering": 100 right, 50 down, 50 taller; its push button and progress bar (one
        // line high each) 100 right and 50 down at their size.
        QCOMPARE(now(1015), start[1015].translated(100, 50).adjusted(0, 0, 0, 50));
        for (int id : {1022, 1037}) QCOMPARE(now(id), start[id].translated(100, 50));
        // The transfer group and the editor: 100 down at their size.
        QCOMPARE(now(1002), start[1002].translated(0, 100));
        QCOMPARE(now(1004), start[1004].translated(0, 100));
        QCOMPARE(now(1), start[1].translated(100, 0));
        // The placeholder and what is not registered stay.
        QCOMPARE(now(1000), start[1000]);
        QCOMPARE(now(9999), start[9999]);
    }

    // Which controls keep their height when both their corners' anchors would stretch them:
    // those Qt's layouts keep at one height. Anchors (0, 0) and (100, 100), grown by 60 x 80.
    void oneLineControlsKeepTheirHeight_data() {
        // The two label rows differ only in the vertical size policy the test sets, which shows
        // that the widget's class alone does not decide.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("keeps");
        QTest::newRow("push button") << "push" << true;
        QTest::newRow("radio button") << "radio" << true;
        QTest::newRow("check box") << "check" << true;
        QTest::newRow("trackbar") << "slider" << true;
        QTest::newRow("progress bar") << "progress" << true;
        QTest::newRow("combo box") << "combo" << true;
        QTest::newRow("label with a fixed height") << "label-fixed" << true;
        QTest::newRow("label") << "label" << false;
        QTest::newRow("group box") << "group" << false;
        QTest::newRow("plain widget") << "widget" << false;
    }

    // Every kind gets the same start rectangle and anchors, so that any difference in the result
    // comes from the widget.
    void oneLineControlsKeepTheirHeight() {
        QFETCH(QString, kind);
        QFETCH(bool, keeps);
        QWidget parent;
        parent.resize(200, 100);
        QWidget* control = nullptr;
        if (kind == "push") control = new QPushButton("b", &parent);
        if (kind == "radio") control = new QRadioButton("r", &parent);
        if (kind == "check") control = new QCheckBox("c", &parent);
        if (kind == "slider") control = new QSlider(Qt::Horizontal, &parent);
        if (kind == "progress") control = new QProgressBar(&parent);
        if (kind == "combo") control = new QComboBox(&parent);
        if (kind == "group") control = new QGroupBox("g", &parent);
        if (kind == "widget") control = new QWidget(&parent);
        if (kind.startsWith("label")) {
            control = new QLabel("l", &parent);
            if (kind == "label-fixed")
                control->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        }
        // A kind that matches no branch above leaves the pointer null and stops the test here,
        // before the widget is used.
        QVERIFY(control != nullptr);
        control->setGeometry(10, 20, 50, 16);
        AnchorLayout layout;
        layout.addAnchor(control, AnchorPoint{0, 0}, AnchorPoint{100, 100}, 200, 100);
        QCOMPARE(layout.keepsHeight(0), keeps);
        // The window rectangle follows the formula whatever the control.
        QCOMPARE(layout.computeRect(0, 260, 180), (WinRect{10, 20, 120, 116}));
        layout.arrangeLayout(260, 180);
        // The rectangle is 120 - 10 = 110 wide and 116 - 20 = 96 high. A control that keeps its
        // height still takes the full width and stays at the top, leaving the added height below
        // it empty.
        QCOMPARE(control->geometry(), keeps ? QRect(10, 20, 110, 16) : QRect(10, 20, 110, 96));
    }

    // A combo box keeps its one-line field; the growth of its window goes to the dropped list,
    // which then shows as many more items as fit into it.
    void comboBoxGrowthLengthensTheList() {
        QWidget parent;
        parent.resize(200, 100);
        auto* combo = new QComboBox(&parent);
        // Enough entries for a longer list: with Qt's default of 10 visible items and room for up
        // to 20 more, 30 still lies below 40.
        for (int i = 0; i < 40; ++i) combo->addItem(QString::number(i));
        combo->setGeometry(10, 20, 80, 22);
        // Read before the layout sees the combo box, so it is the value that the last step has to
        // restore.
        const int items0 = combo->maxVisibleItems();
        AnchorLayout layout;
        layout.addAnchor(combo, AnchorPoint{0, 0}, AnchorPoint{0, 100}, 200, 100);
        // The growth is measured in text lines of the combo box's own font, which makes the
        // expected number of extra items independent of the font in use.
        const int row = combo->fontMetrics().height();
        // The bottom edge is anchored at 100 percent, so the window rectangle gets 20 text lines
        // taller while the width stays.
        layout.arrangeLayout(200, 100 + 20 * row);
        QCOMPARE(combo->height(), 22);
        QVERIFY2(
            combo->maxVisibleItems() >= items0 + 10,
            qPrintable(QString("%1 items, %2 at start").arg(combo->maxVisibleItems()).arg(items0)));
        // A list row may be taller than a text line because of the style's padding, so from 10 to
        // 20 further items are accepted rather than exactly 20. More than 20 would mean that the
        // list outgrew the space it was given.
        QVERIFY(combo->maxVisibleItems() <= items0 + 20);
        // Back to the start size: the list is as long as at the start.
        layout.arrangeLayout(200, 100);
        // Holds only if each pass works from the start values; adding to the result of the pass
        // before would leave the list long.
        QCOMPARE(combo->maxVisibleItems(), items0);
        QCOMPARE(combo->geometry(), QRect(10, 20, 80, 22));
    }

    // The whole settings panel with the main dialog's anchors, at the start size and at the sizes
    // a user gives the window: the controls of each group moved together at their start size,
    // inside their group box, and enabled by its checked title.
    void panelAtEverySize_data() {
        // Each row is the growth, not the final size; the last three subtract 1047 x 620 from the
        // size named. For 1200 x 720 that gives 153 x 100. The second row adds one more pixel of
        // height, an odd growth that makes the 50 percent anchors round.
        QTest::addColumn<QSize>("growth");
        QTest::newRow("start size") << QSize(0, 0);
        QTest::newRow("a little larger") << QSize(153, 101);
        QTest::newRow("1200 x 720") << QSize(1200 - 1047, 720 - 620);
        QTest::newRow("1500 x 1000") << QSize(1500 - 1047, 1000 - 620);
        QTest::newRow("a whole large screen") << QSize(2560 - 1047, 1440 - 620);
    }

    // Sets up the dialog in a fixed order: create, anchors, group boxes with their titles, start
    // rectangles, resize, and the title checks last.
    void panelAtEverySize() {
        QFETCH(QSize, growth);
        CResizableDialog dlg(settingsPanel());
        dlg.create();
        dlg.addAnchor(1022, AnchorPoint{100, 50});
        for (int id : kSlicesControls) dlg.addAnchor(id, AnchorPoint{100, 50});
        dlg.addAnchor(1005, AnchorPoint{100, 0}, AnchorPoint{100, 50});
        for (int id : kRenderingControls) {
            // 1022 already has its single anchor from above and is skipped so that it isn't added
            // twice. The others get a second anchor at the bottom, which by the formula would
            // stretch them by half the growth, yet checkGroup() expects them at their start size.
            if (id != 1022) dlg.addAnchor(id, AnchorPoint{100, 50}, AnchorPoint{100, 100});
        }
        dlg.addAnchor(1015, AnchorPoint{100, 50}, AnchorPoint{100, 100});
        dlg.addAnchor(1016, AnchorPoint{100, 0}, AnchorPoint{100, 100});
        // Declared after the dialog and so destroyed before it, while the controls they are tied
        // to still exist.
        CCheckableGroupBox slices;
        CCheckableGroupBox rendering;
        dlg.ddxControl(1005, slices);
        dlg.ddxControl(1015, rendering);
        // Neither box gets a group number, so checking one radio title doesn't uncheck the other,
        // and both groups can be enabled at once below.
        slices.createTitleBox(BS_AUTORADIOBUTTON);
        rendering.createTitleBox(BS_AUTORADIOBUTTON);

        const auto geometry = [&](int id) { return dlg.getDlgItem(id)->getSafeHwnd()->geometry(); };
        std::map<int, QRect> start;
        for (int id : kSlicesControls) start[id] = geometry(id);
        for (int id : kRenderingControls) start[id] = geometry(id);
        QDialog* frame = dlg.getFrame();
        frame->resize(frame->size() + growth);
        QCoreApplication::processEvents();
        // The titles are checked after the resize, so the enabled state tested below is applied
        // with the controls in their new places.
        rendering.setTitleCheck(BST_CHECKED);
        slices.setTitleCheck(BST_CHECKED);

        // The controls of a group all move by one offset, so the panel looks as at the start
        // (the template's own one-unit overlap of "Composite" and "Trilinear Filter" included),
        // and stay at their size inside the group, enabled by its checked title.
        const auto checkGroup = [&](int groupId, const std::vector<int>& ids) {
            const QRect group = geometry(groupId);
            const QPoint offset = geometry(ids.front()).topLeft() - start[ids.front()].topLeft();
            // Exact, since an anchor of 100 percent leaves nothing to round. The vertical anchor
            // is 50 percent, so its shift depends on the start height: growing by 101 moves it 50
            // pixels from an even height and 51 from an odd one, and the next check allows 1 pixel
            // either side of 101 / 2 = 50.
            QCOMPARE(offset.x(), growth.width());
            QVERIFY(offset.y() >= growth.height() / 2 - 1 && offset.y() <= growth.height() / 2 + 1);
            for (int id : ids) {
                const QRect r = geometry(id);
                QCOMPARE(r, start[id].translated(offset));
                QVERIFY2(group.contains(r),
                         qPrintable(QString("%1 leaves group %2").arg(id).arg(groupId)));
                QVERIFY2(dlg.getDlgItem(id)->getSafeHwnd()->isEnabled(),
                         qPrintable(QString("%1 is not enabled with its group").arg(id)));
            }
        };
        // A failed check inside the lambda returns from the lambda only, so the second group and
        // the checks after it still run; the test is recorded as failed all the same.
        checkGroup(1005, kSlicesControls);
        checkGroup(1015, kRenderingControls);
        // The bottom of "Slices" and the top of "Rendering" are both anchored at 50 percent, so
        // they move together and the template's gap between 18 + 66 = 84 and 90 stays open at any
        // size.
        QVERIFY(!geometry(1005).intersects(geometry(1015)));
        QVERIFY(geometry(1016).contains(geometry(1005).united(geometry(1015))));
    }

    // Follows the dialog through four sizes: start, too small, larger and maximised.
    void minimumSizeAndSizeGrip() {
        CResizableDialog dlg(mainDialogPart());
        dlg.create();
        const WinRect client0 = dlg.getClientRect();
        QDialog* frame = dlg.getFrame();
        // Far below the template's size, so the unchanged client rectangle shows that the start
        // size is also the minimum. The frame is thus still at its start size when it is enlarged
        // by 40 x 30 further down.
        frame->resize(50, 50);
        QCoreApplication::processEvents();
        QCOMPARE(dlg.getClientRect(), client0);
        QSizeGrip* grip = dlg.getSizeGrip();
        QVERIFY(grip != nullptr);
        QVERIFY(grip->isVisible());
        // QRect::right() is the last column inside the rectangle, so 1 is added to get the edge
        // that must meet the client's width; the same holds for bottom().
        QCOMPARE(grip->geometry().right() + 1, client0.width());
        QCOMPARE(grip->geometry().bottom() + 1, client0.height());
        frame->resize(frame->width() + 40, frame->height() + 30);
        QCoreApplication::processEvents();
        QCOMPARE(grip->geometry().right() + 1, client0.width() + 40);
        QCOMPARE(grip->geometry().bottom() + 1, client0.height() + 30);
        frame->showMaximized();
        QCoreApplication::processEvents();
        // isHidden() is true only if the grip itself was hidden, whereas isVisible() would also be
        // false because of a hidden parent.
        QVERIFY(grip->isHidden());
    }
};

// Defines a static object whose constructor enters the class in testRegistry() before main() looks
// it up. The registry is a local static of that function, so it exists whichever file's
// registration runs first. The .moc file included next holds the meta-object code that Q_OBJECT
// needs for a class defined in a .cpp file.
TESSARON_REGISTER_TEST(AnchorLayout, TestAnchorLayout);

#include "tst_AnchorLayout.moc"

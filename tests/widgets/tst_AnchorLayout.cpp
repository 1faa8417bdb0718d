// The anchor layout: the integer rule (truncating divisions) for each edge, untouched controls
// that keep their rectangle, and the resizable dialog growing by 100 pixels each way with the
// main dialog's anchors; minimum size and size grip.
#include <QDialog>
#include <QEvent>
#include <QSizeGrip>
#include <QTest>
#include <map>

#include "AnchorLayout.h"
#include "CResizableDialog.h"
#include "RecordingDialog.h"
#include "TestRegistry.h"
#include "WinDefs.h"

Q_DECLARE_METATYPE(WinRect)

namespace {

using K = ControlKind;

class MoveCounter : public QObject {
public:
    int moves = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) ++moves;
        return false;
    }
};

// Controls of the main dialog's template that carry the different anchors.
DialogTemplate mainDialogPart() {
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
    t.items[0].hidden = true;
    return t;
}

}  // namespace

class TestAnchorLayout : public QObject {
    Q_OBJECT

private slots:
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
        QTest::newRow("top-left anchor keeps place")
            << 0 << 0 << -1 << -1 << QSize(100, 100) << QSize(300, 200) << WinRect{10, 20, 40, 60};
        // Shrinking: left = 90 + (10 - 100) = 0, right = 90 + (40 - 100) = 30.
        QTest::newRow("right anchor, smaller")
            << 100 << 0 << 100 << 0 << QSize(100, 100) << QSize(90, 100) << WinRect{0, 20, 30, 60};
    }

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
        control.setGeometry(10, 20, 30, 40);
        AnchorLayout layout;
        layout.addAnchor(&control, AnchorPoint{tlX, tlY}, AnchorPoint{brX, brY}, before.width(),
                         before.height());
        QCOMPARE(layout.computeRect(0, after.width(), after.height()), expected);
        layout.arrangeLayout(after.width(), after.height());
        QCOMPARE(control.geometry(),
                 QRect(expected.left, expected.top, expected.width(), expected.height()));
    }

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
        parent.show();
        QCoreApplication::processEvents();
        fixedMoves.moves = 0;
        movingMoves.moves = 0;
        layout.arrangeLayout(260, 140);
        QCoreApplication::processEvents();
        QCOMPARE(fixedMoves.moves, 0);
        QVERIFY(movingMoves.moves > 0);
        QCOMPARE(moving.geometry(), QRect(210, 5, 20, 20));
    }

    void dialogGrowingBy100() {
        CResizableDialog dlg(mainDialogPart());
        dlg.create();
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
        std::map<int, QRect> start;
        for (int id : {1, 1000, 1002, 1004, 1005, 1006, 1012, 1015, 1016, 1022, 1037, 9999}) {
            start[id] = dlg.getDlgItem(id)->getSafeHwnd()->geometry();
        }
        const WinRect client0 = dlg.getClientRect();
        QDialog* frame = dlg.getFrame();
        frame->resize(frame->width() + 100, frame->height() + 100);
        QCoreApplication::processEvents();
        QCOMPARE(dlg.getClientRect().width(), client0.width() + 100);
        QCOMPARE(dlg.getClientRect().height(), client0.height() + 100);

        const auto now = [&](int id) { return dlg.getDlgItem(id)->getSafeHwnd()->geometry(); };
        // "Einstellungen": 100 right, 100 taller.
        QCOMPARE(now(1016), start[1016].translated(100, 0).adjusted(0, 0, 0, 100));
        // "Slices": 100 right, 50 taller; its radio and trackbar 100 right, 50 down.
        QCOMPARE(now(1005), start[1005].translated(100, 0).adjusted(0, 0, 0, 50));
        QCOMPARE(now(1012), start[1012].translated(100, 50));
        QCOMPARE(now(1006), start[1006].translated(100, 50));
        // "Rendering" and its controls: 100 right, 50 down, 50 taller.
        for (int id : {1015, 1022, 1037}) {
            QCOMPARE(now(id), start[id].translated(100, 50).adjusted(0, 0, 0, 50));
        }
        // The transfer group and the editor: 100 down at their size.
        QCOMPARE(now(1002), start[1002].translated(0, 100));
        QCOMPARE(now(1004), start[1004].translated(0, 100));
        QCOMPARE(now(1), start[1].translated(100, 0));
        // The placeholder and what is not registered stay.
        QCOMPARE(now(1000), start[1000]);
        QCOMPARE(now(9999), start[9999]);
    }

    void minimumSizeAndSizeGrip() {
        CResizableDialog dlg(mainDialogPart());
        dlg.create();
        const WinRect client0 = dlg.getClientRect();
        QDialog* frame = dlg.getFrame();
        frame->resize(50, 50);
        QCoreApplication::processEvents();
        QCOMPARE(dlg.getClientRect(), client0);
        QSizeGrip* grip = dlg.getSizeGrip();
        QVERIFY(grip != nullptr);
        QVERIFY(grip->isVisible());
        QCOMPARE(grip->geometry().right() + 1, client0.width());
        QCOMPARE(grip->geometry().bottom() + 1, client0.height());
        frame->resize(frame->width() + 40, frame->height() + 30);
        QCoreApplication::processEvents();
        QCOMPARE(grip->geometry().right() + 1, client0.width() + 40);
        QCOMPARE(grip->geometry().bottom() + 1, client0.height() + 30);
        frame->showMaximized();
        QCoreApplication::processEvents();
        QVERIFY(grip->isHidden());
    }
};

TESSARON_REGISTER_TEST(AnchorLayout, TestAnchorLayout);

#include "tst_AnchorLayout.moc"

// Dialogs from templates: controls by id in dialog units, radio groups, auto buttons notifying
// after their change, the key filter seeing each key press first, mouse input through
// transparent statics and group boxes to the dialog, adopting a widget as a control, and ending
// the dialog through the close box and Escape.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QTest>

#include "CButton.h"
#include "CComboBox.h"
#include "KeyState.h"
#include "ModalDriver.h"
#include "RecordingDialog.h"
#include "TestRegistry.h"
#include "WinDefs.h"

namespace {

using K = ControlKind;

// Creates dialogs from one shared template, feeds them synthetic mouse and key input and compares
// what they recorded with what was sent. RecordingDialog keeps what reached it in vectors such as
// commands, keys and mouse, so a test acts first, then reads them, and clears them where it needs
// a fresh count. The tests look controls up by id after create() and send the input straight to
// the Qt widgets behind them. The modal test instead hands its actions to whenModal() and lets
// doModal() run them. Item order in the template matters, both for the radio groups and for the
// accesses by position.
DialogTemplate panel() {
    DialogTemplate t;
    t.width = 300;
    t.height = 200;
    t.caption = "Panel";
    t.items = {
        RecordingDialog::item(K::Static, 1004, "", 10, 100, 120, 60, WS_BORDER | SS_WHITERECT),
        RecordingDialog::item(K::GroupBox, 1002, "Transfereinstellungen", 5, 90, 200, 100),
        RecordingDialog::item(K::Button, 1012, "XY", 10, 10, 30, 12, BS_AUTORADIOBUTTON | WS_GROUP),
        RecordingDialog::item(K::Button, 1013, "YZ", 10, 25, 30, 12, BS_AUTORADIOBUTTON),
        RecordingDialog::item(K::Button, 1023, "First Hit", 60, 10, 60, 12,
                              BS_AUTORADIOBUTTON | WS_GROUP),
        RecordingDialog::item(K::Button, 1025, "Max Intensity", 60, 25, 60, 12, BS_AUTORADIOBUTTON),
        RecordingDialog::item(K::Button, 1027, "Trilinear Filter", 60, 40, 80, 12,
                              BS_AUTOCHECKBOX | WS_GROUP),
        RecordingDialog::item(K::ComboBox, 1035, "", 150, 10, 84, 50),
        RecordingDialog::item(K::Static, 1039, "Progress", 150, 40, 60, 10),
        RecordingDialog::item(K::Button, 1, "OK", 240, 170, 50, 16, BS_DEFPUSHBUTTON),
    };
    // Index 7 is combo box 1035, counting the static 1004 as 0, so an item inserted before it
    // shifts this index. The six strings take indices 0 to 5.
    t.items[7].items = {"0.01", "0.25", "0.50", "0.75", "1.0", "8.0"};
    // The OK button has to stay the last item, because it is picked here by position and not by
    // its id.
    t.items.back().hidden = true;
    return t;
}

// The point is in the coordinates of the control's parent, as geometry() is, so it can be used on
// the dialog's client widget without mapping. The id must exist in the template, since the result
// of getDlgItem() is dereferenced at once.
QPoint centreOf(CDialog& dlg, int id) {
    return dlg.getDlgItem(id)->getSafeHwnd()->geometry().center();
}

}  // namespace

// Qt Test finds the tests as private slots and runs one that has a _data partner once per row. As
// the Q_OBJECT class is defined in a .cpp file, the .moc include at the end is needed to link its
// meta-object.
class TestDialog : public QObject {
    Q_OBJECT

private slots:
    void controlsArePlacedInDialogUnits() {
        RecordingDialog dlg(panel());
        dlg.create();
        const DialogUnits& units = dlg.getDialogUnits();
        const WinRect client = dlg.getClientRect();
        QCOMPARE(client.width(), units.toPixelsX(300));
        QCOMPARE(client.height(), units.toPixelsY(200));
        const QRect radio = dlg.getDlgItem(1013)->getSafeHwnd()->geometry();
        // Position and size are converted separately: the expected width is toPixelsX(30), not the
        // difference between toPixelsX(40) and toPixelsX(10).
        QCOMPARE(radio, QRect(units.toPixelsX(10), units.toPixelsY(25), units.toPixelsX(30),
                              units.toPixelsY(12)));
        QVERIFY(qobject_cast<QRadioButton*>(dlg.getDlgItem(1013)->getSafeHwnd()) != nullptr);
        QVERIFY(qobject_cast<QCheckBox*>(dlg.getDlgItem(1027)->getSafeHwnd()) != nullptr);
        // isHidden() asks for the button's own hidden state, while isVisible() would also be false
        // merely because a parent is not shown.
        QVERIFY(dlg.getDlgItem(1)->getSafeHwnd()->isHidden());
        // With this attribute Qt passes over the static when it looks for the widget under the
        // mouse, which the mouse tests below build on.
        QVERIFY(
            dlg.getDlgItem(1004)->getSafeHwnd()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(dlg.getDlgItem(1013)->getDlgCtrlID(), 1013);
        // The mask keeps the button type and drops WS_GROUP, which the template also gives to
        // 1027.
        QCOMPARE(dlg.getDlgItem(1027)->getStyle() & 0xFFu, BS_AUTOCHECKBOX);
        QCOMPARE(dlg.getWindowText(), std::string("Panel"));
        QVERIFY(dlg.getDlgItem(4711) == nullptr);
    }

    void comboReadsTheSelectedItem() {
        RecordingDialog dlg(panel());
        dlg.create();
        auto* combo = dlg.getDlgItemAs<CComboBox>(1035);
        QCOMPARE(combo->getCount(), 6);
        QCOMPARE(combo->setCurSel(4), 4);
        QCOMPARE(combo->getLBText(combo->getCurSel()), std::string("1.0"));
        // Index 6 is one past the last entry. The failed call also drops the earlier selection of
        // 4 rather than keeping it, so getCurSel() reports CB_ERR as well.
        QCOMPARE(combo->setCurSel(6), CComboBox::CB_ERR);
        QCOMPARE(combo->getCurSel(), CComboBox::CB_ERR);
        QCOMPARE(combo->getLBText(6), std::string());
    }

    void autoButtonsChangeBeforeTheyNotify() {
        RecordingDialog dlg(panel());
        dlg.create();
        // Setting a check this way sends no command, so the two clicks below account for exactly
        // two entries.
        dlg.checkDlgButton(1012, BST_CHECKED);
        dlg.checkDlgButton(1023, BST_CHECKED);
        QTest::mouseClick(dlg.getDlgItem(1013)->getSafeHwnd(), Qt::LeftButton);
        QTest::mouseClick(dlg.getDlgItem(1027)->getSafeHwnd(), Qt::LeftButton);
        QCOMPARE(dlg.commands.size(), size_t{2});
        QCOMPARE(dlg.commands[0].id, 1013);
        QCOMPARE(dlg.checkAtCommand[0], BST_CHECKED);
        QCOMPARE(dlg.commands[1].id, 1027);
        QCOMPARE(dlg.checkAtCommand[1], BST_CHECKED);
        // The radio groups follow WS_GROUP: 1012 left its group's check, 1023 kept its own.
        QCOMPARE(dlg.isDlgButtonChecked(1012), BST_UNCHECKED);
        QCOMPARE(dlg.isDlgButtonChecked(1023), BST_CHECKED);
    }

    // A radio button or check box takes a click anywhere in its rectangle, also in the blank
    // part right of its text, and only there: the dialog sees nothing of such a click, and one
    // pixel beyond the rectangle the click is the dialog's.
    void wholeRectangleTakesTheClick_data() {
        QTest::addColumn<int>("id");
        // Each row expects BST_CHECKED because the test unchecks the button before every click; a
        // check box left checked would toggle to unchecked instead.
        QTest::addColumn<int>("checkedAfter");
        QTest::newRow("radio XY") << 1012 << BST_CHECKED;
        QTest::newRow("radio First Hit") << 1023 << BST_CHECKED;
        QTest::newRow("radio Max Intensity") << 1025 << BST_CHECKED;
        QTest::newRow("check box Trilinear Filter") << 1027 << BST_CHECKED;
    }

    void wholeRectangleTakesTheClick() {
        QFETCH(int, id);
        QFETCH(int, checkedAfter);
        RecordingDialog dlg(panel());
        dlg.create();
        QWidget* button = dlg.getDlgItem(id)->getSafeHwnd();
        QWidget* client = dlg.getSafeHwnd();
        const QRect r = button->geometry();
        // The blank right part: well clear of the text.
        const int textRight =
            button->fontMetrics().horizontalAdvance(static_cast<QAbstractButton*>(button)->text()) +
            24;
        // Guards the test itself: with a rectangle too narrow, the corner clicks would say nothing
        // about the blank part.
        QVERIFY2(r.width() > textRight, "the rectangle has a blank part right of the text");
        // These points are in the button's own coordinates, where the last pixels inside are width
        // - 1 and height - 1.
        for (const QPoint corner :
             {QPoint(r.width() - 1, 0), QPoint(r.width() - 1, r.height() - 1)}) {
            dlg.commands.clear();
            dlg.mouse.clear();
            // The second corner needs this reset, since the first click has left the button
            // checked.
            dlg.checkDlgButton(id, BST_UNCHECKED);
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, corner);
            QCOMPARE(dlg.commands.size(), size_t{1});
            QCOMPARE(dlg.commands[0].id, id);
            QCOMPARE(dlg.isDlgButtonChecked(id), checkedAfter);
            // Moves may still reach the dialog, but any press or release recorded there fails the
            // test.
            for (const auto& m : dlg.mouse) QVERIFY2(m.kind == 'm', "the dialog saw the click");
        }
        // Just right of the rectangle: not the button's.
        dlg.commands.clear();
        dlg.mouse.clear();
        dlg.checkDlgButton(id, BST_UNCHECKED);
        // QRect::right() is x + width - 1, so one more is the first pixel outside: x 20 and width
        // 60 give right() 79 and a click at 80. The point is in client coordinates, as the
        // button's geometry is.
        const QPoint outside(r.right() + 1, r.center().y());
        // Makes sure that no neighbouring control lies at that pixel, so the click really belongs
        // to the dialog.
        QVERIFY(client->childAt(outside) == nullptr);
        QTest::mouseClick(client, Qt::LeftButton, Qt::NoModifier, outside);
        QVERIFY(dlg.commands.empty());
        QCOMPARE(dlg.isDlgButtonChecked(id), BST_UNCHECKED);
        // The release is searched for in the whole list, because moves and the press can be
        // recorded around it.
        bool released = false;
        for (const auto& m : dlg.mouse) released = released || m.kind == 'u';
        QVERIFY(released);
    }

    // checkDlgButton() sets one button and leaves its group alone, unlike a click. 1012 and 1013
    // share a group and both end up checked here, while a click on 1013 clears 1012.
    void checkMessagesChangeOneRadioOnly() {
        RecordingDialog dlg(panel());
        dlg.create();
        dlg.checkDlgButton(1012, BST_CHECKED);
        dlg.checkDlgButton(1012, BST_UNCHECKED);  // an exclusive group would refuse this
        QCOMPARE(dlg.isDlgButtonChecked(1012), BST_UNCHECKED);
        dlg.checkDlgButton(1012, BST_CHECKED);
        dlg.checkDlgButton(1013, BST_CHECKED);
        QCOMPARE(dlg.isDlgButtonChecked(1012), BST_CHECKED);
        QCOMPARE(dlg.isDlgButtonChecked(1013), BST_CHECKED);
        QVERIFY(dlg.commands.empty());
    }

    void keyFilterSeesEachKeyPressFirst_data() {
        QTest::addColumn<bool>("consume");
        QTest::newRow("consumed") << true;
        QTest::newRow("passed on") << false;
    }

    void keyFilterSeesEachKeyPressFirst() {
        QFETCH(bool, consume);
        RecordingDialog dlg(panel());
        dlg.create();
        dlg.consumeKeys = consume;
        QWidget* check = dlg.getDlgItem(1027)->getSafeHwnd();
        QTest::keyClick(check, Qt::Key_Space);
        // Space toggles a check box through a press and a release, so a press consumed by the
        // filter leaves it unchecked and one passed on ends with it checked.
        QCOMPARE(dlg.isDlgButtonChecked(1027), consume ? BST_UNCHECKED : BST_CHECKED);
        QVERIFY(!dlg.keys.empty());
        QCOMPARE(dlg.keys[0].message, WM_KEYDOWN);
        // 0x20 is the virtual-key code of the space bar, and 0x5A below is that of Z.
        QCOMPARE(dlg.keys[0].wParam, 0x20u);
        // A key the label does not take travels up to the dialog: still one message.
        dlg.keys.clear();
        QTest::keyPress(dlg.getDlgItem(1039)->getSafeHwnd(), Qt::Key_Z);
        QCOMPARE(dlg.keys.size(), size_t{1});
        QCOMPARE(dlg.keys[0].wParam, 0x5Au);
        QVERIFY(!dlg.shiftDown[0]);
    }

    void keyFilterSeesShiftAndLeavesSystemKeys() {
        RecordingDialog dlg(panel());
        dlg.create();
        dlg.consumeKeys = true;
        QWidget* check = dlg.getDlgItem(1027)->getSafeHwnd();
        // Qt Test presses Shift first, then Z; both are key messages of the dialog.
        QTest::keyPress(check, Qt::Key_Z, Qt::ShiftModifier);
        QCOMPARE(dlg.keys.size(), size_t{2});
        QCOMPARE(dlg.keys[0].wParam, unsigned{VK_SHIFT});
        QCOMPARE(dlg.keys[1].wParam, 0x5Au);
        // Index 1 belongs to the Z press, when Shift is already down.
        QVERIFY(dlg.shiftDown[1]);
        dlg.keys.clear();
        // A key pressed with Alt is a system key, WM_SYSKEYDOWN in Windows terms and not
        // WM_KEYDOWN. Neither the Alt press nor the X may be recorded, even with consumeKeys set.
        QTest::keyPress(check, Qt::Key_X, Qt::AltModifier);
        QVERIFY(dlg.keys.empty());
        // Each press is its own message, also the same key at the same control again.
        QTest::keyPress(check, Qt::Key_Y);
        QTest::keyPress(check, Qt::Key_Y);
        QCOMPARE(dlg.keys.size(), size_t{2});
    }

    void escapeAndCloseBoxEndTheDialog_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("close box") << false;
    }

    void escapeAndCloseBoxEndTheDialog() {
        QFETCH(bool, escape);
        RecordingDialog dlg(panel());
        dlg.create();
        if (escape) {
            // Escape goes to the frame and arrives as an IDCANCEL command, which then ends the
            // dialog with that same result.
            QTest::keyClick(dlg.getFrame(), Qt::Key_Escape);
            QCOMPARE(dlg.commands.size(), size_t{1});
            QCOMPARE(dlg.commands[0].id, IDCANCEL);
        } else {
            // This path checks the end and the result only; how many commands the close box causes
            // is left open.
            dlg.getFrame()->close();
        }
        QVERIFY(dlg.isEnded());
        QCOMPARE(dlg.getResult(), IDCANCEL);
        QVERIFY(!dlg.getFrame()->isVisible());
    }

    void modalLoopRunsUntilEndDialog() {
        RecordingDialog dlg(panel());
        bool wasModal = false;
        // The callback has to be registered before doModal(), which does not return until the
        // dialog ends; endDialog() in here is what lets it return. The callback only stores its
        // finding, because a QVERIFY inside it would return from the lambda and not from the test.
        whenModal([&](QWidget* active) {
            wasModal = active == dlg.getFrame() && dlg.getFrame()->isModal();
            dlg.endDialog(IDOK);
        });
        QCOMPARE(dlg.doModal(), IDOK);
        QVERIFY(wasModal);
        QVERIFY(!dlg.getFrame()->isVisible());
    }

    void mouseOverTransparentStaticReachesTheDialog() {
        RecordingDialog dlg(panel());
        dlg.create();
        QWidget* client = dlg.getSafeHwnd();
        const QPoint p = centreOf(dlg, 1004);
        QTest::mouseMove(client, p);
        QTest::mousePress(client, Qt::LeftButton, Qt::ControlModifier, p);
        // QTest::mouseMove() takes no modifiers, so the lower-level mouseEvent() is needed to drag
        // with Control held.
        QTest::mouseEvent(QTest::MouseMove, client, Qt::NoButton, Qt::ControlModifier,
                          p + QPoint(4, 1));
        QTest::mouseRelease(client, Qt::LeftButton, Qt::ControlModifier, p + QPoint(4, 1));
        // Four events are sent, but more may be recorded. The first three are therefore read by
        // index and the release from the end of the list.
        QVERIFY(dlg.mouse.size() >= 4);
        const auto& move = dlg.mouse[0];
        QCOMPARE(move.kind, 'm');
        QCOMPARE(move.point, (WinPoint{p.x(), p.y()}));
        QCOMPARE(move.flags, 0u);
        const auto& down = dlg.mouse[1];
        QCOMPARE(down.kind, 'd');
        const auto& drag = dlg.mouse[2];
        QCOMPARE(drag.kind, 'm');
        // The left button counts as held although the call names no button, because the press
        // before it has not been released yet.
        QCOMPARE(drag.flags, MK_LBUTTON | MK_CONTROL);
        QCOMPARE(drag.point, (WinPoint{p.x() + 4, p.y() + 1}));
        const auto& up = dlg.mouse.back();
        QCOMPARE(up.kind, 'u');
        // A release reports the state after the change, so its own button is gone from the flags.
        // The Control bit is not compared.
        QCOMPARE(up.flags & MK_LBUTTON, 0u);
    }

    void mouseOverAGroupBoxReachesTheDialog() {
        RecordingDialog dlg(panel());
        dlg.create();
        QWidget* client = dlg.getSafeHwnd();
        // Inside group box 1002 but beside the static 1004.
        const QRect box = dlg.getDlgItem(1002)->getSafeHwnd()->geometry();
        // The box spans 5 to 205 by 90 to 190 dialog units and the static ends at 130 by 160, so a
        // point five pixels in from the lower right corner misses the static.
        const QPoint p(box.right() - 5, box.bottom() - 5);
        QTest::mouseMove(client, p);
        QVERIFY(!dlg.mouse.empty());
        QCOMPARE(dlg.mouse.back().kind, 'm');
        QCOMPARE(dlg.mouse.back().point, (WinPoint{p.x(), p.y()}));
    }

    void adoptedWidgetTakesThePlaceOfTheControl() {
        RecordingDialog dlg(panel());
        dlg.create();
        QWidget* old = dlg.getDlgItem(1004)->getSafeHwnd();
        const QRect rect = old->geometry();
        // The old widget's index must be taken before the adoption, which replaces it in this
        // list.
        const auto before = CWnd::childWindows(dlg.getSafeHwnd());
        const auto index = std::find(before.begin(), before.end(), old) - before.begin();
        // Declared after dlg, so it is destroyed first and detaches itself from its parent. In the
        // opposite order the parent would delete an object that lives on the stack.
        QWidget editor;
        editor.setAttribute(Qt::WA_TransparentForMouseEvents, true);
        dlg.adoptControl(1004, &editor);
        QCOMPARE(dlg.getDlgItem(1004)->getSafeHwnd(), &editor);
        QCOMPARE(editor.geometry(), rect);
        QCOMPARE(CWnd::getDlgCtrlID(&editor), 1004);
        const auto after = CWnd::childWindows(dlg.getSafeHwnd());
        // An equal count shows that the old widget has left the list, and the equal index below
        // that the new one sits at its place in the child order.
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after[static_cast<size_t>(index)], &editor);
        // The dialog still gets the mouse over it.
        QTest::mouseMove(dlg.getSafeHwnd(), rect.center());
        QVERIFY(!dlg.mouse.empty());
        QCOMPARE(dlg.mouse.back().point, (WinPoint{rect.center().x(), rect.center().y()}));
    }
};

TESSARON_REGISTER_TEST(CDialog, TestDialog);

#include "tst_CDialog.moc"

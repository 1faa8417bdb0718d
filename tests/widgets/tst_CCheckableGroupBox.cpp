// The checkable group box: controls governed by geometry, enable cascades, radio groups across
// boxes, nested boxes, hidden and missing titles, the title rectangle and the focus hand-over.
#include <QAbstractButton>
#include <QFontMetrics>
#include <QTest>
#include <memory>

#include "CCheckableGroupBox.h"
#include "RecordingDialog.h"
#include "TestRegistry.h"
#include "WinDefs.h"

namespace {

using K = ControlKind;

// Three boxes side by side inside an enclosing plain group box: "Alpha" (100) holds a check
// box, a trackbar and a label lying half inside its right edge; "Beta" (200) and "Gamma" (300)
// hold one control each; 104 lies outside every box.
DialogTemplate threeBoxes() {
    // Alpha spans x 10 to 110 and y 10 to 70, so label 103, from x 100 to 115, crosses its right
    // edge but ends before Beta begins at 120. The gaps of 10 units between the boxes keep each
    // control with one box, apart from the outer frame around them all. Button 104 starts at y
    // 160, below the frame's end at 152.
    DialogTemplate t;
    t.width = 320;
    t.height = 190;
    t.caption = "Boxes";
    t.items = {
        RecordingDialog::item(K::GroupBox, 90, "Outer frame", 2, 2, 300, 150),
        RecordingDialog::item(K::GroupBox, 100, "Alpha", 10, 10, 100, 60),
        RecordingDialog::item(K::Button, 101, "c1", 15, 25, 40, 10, BS_AUTOCHECKBOX),
        RecordingDialog::item(K::Trackbar, 102, "", 15, 40, 60, 10),
        RecordingDialog::item(K::Static, 103, "half", 100, 60, 15, 8),
        RecordingDialog::item(K::GroupBox, 200, "Beta", 120, 10, 80, 40),
        RecordingDialog::item(K::Button, 201, "b", 125, 25, 30, 12),
        RecordingDialog::item(K::GroupBox, 300, "Gamma", 210, 10, 80, 40),
        RecordingDialog::item(K::Button, 301, "g", 215, 25, 30, 10, BS_AUTOCHECKBOX),
        RecordingDialog::item(K::Button, 104, "outside", 10, 160, 30, 12),
    };
    return t;
}

// A fresh dialog with the three boxes attached, built anew in each test that uses it so that no
// state carries over. The dialog is the first member and so is destroyed last, after the boxes
// tied to its controls.
struct ThreeBoxes {
    std::unique_ptr<RecordingDialog> dlg;
    CCheckableGroupBox alpha;
    CCheckableGroupBox beta;
    CCheckableGroupBox gamma;

    // The controls must exist before ddxControl() can tie a box to one by its id. No title is
    // created here, because its button style is what the tests vary.
    ThreeBoxes() : dlg(std::make_unique<RecordingDialog>(threeBoxes())) {
        dlg->create();
        dlg->ddxControl(100, alpha);
        dlg->ddxControl(200, beta);
        dlg->ddxControl(300, gamma);
    }
    bool enabled(int id) const { return dlg->getDlgItem(id)->isWindowEnabled(); }
};

// The same question as ThreeBoxes::enabled(), for a test that builds its own dialog.
bool controlEnabled(const CDialog& dlg, int id) {
    return dlg.getDlgItem(id)->isWindowEnabled();
}

}  // namespace

// The tests go through the same steps: createTitleBox() with a button style, setTitleCheck() or a
// mouse click on the title, then a look at which controls are enabled. Clicks go to the title's
// own widget, while the dialog's recorded commands show what it was told.
class TestCheckableGroupBox : public QObject {
    Q_OBJECT

private slots:
    // The third row separates the state that is stored from its effect: indeterminate has to be
    // read back as such, but disables like unchecked.
    void titleStateGovernsOverlappingControls_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("checked") << BST_CHECKED << true;
        QTest::newRow("unchecked") << BST_UNCHECKED << false;
        QTest::newRow("indeterminate counts as unchecked") << BST_INDETERMINATE << false;
    }

    // Tests both sides of the geometry rule: what lies at least partly inside the box follows the
    // title, and what encloses or only neighbours it doesn't.
    void titleStateGovernsOverlappingControls() {
        QFETCH(int, state);
        QFETCH(bool, enabled);
        ThreeBoxes f;
        f.alpha.createTitleBox(BS_AUTOCHECKBOX);
        // Start from the opposite state so that every control has to change.
        f.alpha.setTitleCheck(enabled ? BST_UNCHECKED : BST_CHECKED);
        f.alpha.setTitleCheck(state);
        QCOMPARE(f.alpha.getTitleCheck(), state);
        QCOMPARE(f.enabled(101), enabled);
        QCOMPARE(f.enabled(102), enabled);
        QCOMPARE(f.enabled(103), enabled);  // only half inside the box
        // The enclosing box, the neighbours and the far control are left alone.
        QVERIFY(f.enabled(90));
        QVERIFY(f.enabled(104));
        QVERIFY(f.enabled(200));
        QVERIFY(f.enabled(201));
        // An unchecked title disables the contents but not the box itself; otherwise the title
        // could no longer be used to check it again.
        QVERIFY(f.enabled(100));
    }

    void disablingTheBoxDisablesTitleAndControls_data() {
        QTest::addColumn<int>("state");
        QTest::newRow("title checked") << BST_CHECKED;
        QTest::newRow("title unchecked") << BST_UNCHECKED;
    }

    // A disabled box overrules its title, and enabling it again goes back to what the title says
    // instead of enabling everything.
    void disablingTheBoxDisablesTitleAndControls() {
        QFETCH(int, state);
        ThreeBoxes f;
        f.alpha.createTitleBox(BS_AUTOCHECKBOX);
        f.alpha.setTitleCheck(state);
        f.alpha.enableWindow(false);
        // The title is a separate window, so it has to be disabled along with the box for the user
        // to be unable to click it.
        QVERIFY(!f.alpha.getTitleBox().isWindowEnabled());
        QVERIFY(!f.enabled(101));
        QVERIFY(!f.enabled(102));
        QVERIFY(!f.enabled(103));
        f.alpha.enableWindow(true);
        QVERIFY(f.alpha.getTitleBox().isWindowEnabled());
        // With the title unchecked the controls stay disabled although the box is enabled again;
        // the title's state came through the round trip unchanged.
        QCOMPARE(f.enabled(101), state == BST_CHECKED);
        QCOMPARE(f.enabled(102), state == BST_CHECKED);
        QCOMPARE(f.alpha.getTitleCheck(), state);
    }

    void enablingAnEnabledBoxChangesNothing() {
        ThreeBoxes f;
        f.alpha.createTitleBox(BS_AUTOCHECKBOX);
        f.alpha.setTitleCheck(BST_CHECKED);
        // Control 101 serves as a marker: its state now contradicts the checked title, so if the
        // box applied its title again, 101 would come back enabled.
        f.dlg->getDlgItem(101)->enableWindow(false);
        // No real change: no enable notification, so the box does not re-apply its title.
        QCOMPARE(f.alpha.enableWindow(true), false);
        QVERIFY(!f.enabled(101));
        QVERIFY(f.enabled(102));
    }

    // Radio titles exclude each other through the group number, across separate boxes: Beta and
    // Gamma share 0, while Alpha has 1 and must not react.
    void radioTitlesShareTheirGroup() {
        ThreeBoxes f;
        f.alpha.createTitleBox(BS_AUTORADIOBUTTON);
        f.alpha.setGroupNumber(1);
        f.alpha.setTitleCheck(BST_CHECKED);
        f.beta.createTitleBox(BS_AUTORADIOBUTTON);
        f.beta.setGroupNumber(0);
        f.beta.setTitleCheck(BST_UNCHECKED);
        f.gamma.createTitleBox(BS_AUTORADIOBUTTON);
        f.gamma.setGroupNumber(0);
        f.gamma.setTitleCheck(BST_CHECKED);
        QVERIFY(!f.enabled(201));
        QVERIFY(f.enabled(301));
        // Drops whatever the set-up may have recorded, so that the counts below are those of the
        // clicks alone.
        f.dlg->commands.clear();

        // One click has to do four things: check Beta, uncheck Gamma, and switch the contents of
        // both boxes.
        QTest::mouseClick(f.beta.getTitleBox().getSafeHwnd(), Qt::LeftButton);
        QCOMPARE(f.beta.getTitleCheck(), BST_CHECKED);
        QCOMPARE(f.gamma.getTitleCheck(), BST_UNCHECKED);
        QVERIFY(f.enabled(201));
        QVERIFY(!f.enabled(301));
        // Another group number is not touched.
        QCOMPARE(f.alpha.getTitleCheck(), BST_CHECKED);
        QVERIFY(f.enabled(101));
        // Just one command, for the box that was clicked; Gamma losing its check isn't reported.
        // The id is that of the group box, 200, and not that of the title window, so the dialog
        // can treat the box like a button.
        QCOMPARE(f.dlg->commands.size(), size_t{1});
        QCOMPARE(f.dlg->commands[0].id, 200);
        QCOMPARE(f.dlg->commands[0].code, BN_CLICKED);

        // Clicked again while checked: stays checked and still reports.
        QTest::mouseClick(f.beta.getTitleBox().getSafeHwnd(), Qt::LeftButton);
        QCOMPARE(f.beta.getTitleCheck(), BST_CHECKED);
        QVERIFY(f.enabled(201));
        QCOMPARE(f.dlg->commands.size(), size_t{2});
        QCOMPARE(f.dlg->commands[1].id, 200);
    }

    // Having no number differs from having the number -1: in the first three rows at least one box
    // was never given a number and Gamma stays checked, but two boxes both set to -1 do form a
    // group. The number columns are used only where the matching flag is true.
    void unnumberedRadioTitlesBelongToNoGroup_data() {
        QTest::addColumn<bool>("betaNumbered");
        QTest::addColumn<int>("betaNumber");
        QTest::addColumn<bool>("gammaNumbered");
        QTest::addColumn<int>("gammaNumber");
        QTest::addColumn<bool>("gammaUnchecked");
        QTest::newRow("neither numbered") << false << 0 << false << 0 << false;
        QTest::newRow("only the clicked box numbered") << true << -1 << false << 0 << false;
        QTest::newRow("only the other box numbered") << false << 0 << true << -1 << false;
        QTest::newRow("both numbered -1") << true << -1 << true << -1 << true;
        QTest::newRow("both numbered 0") << true << 0 << true << 0 << true;
    }

    // Clicks Beta while Gamma is checked; whether Gamma loses its check tells whether the two
    // count as one group.
    void unnumberedRadioTitlesBelongToNoGroup() {
        QFETCH(bool, betaNumbered);
        QFETCH(int, betaNumber);
        QFETCH(bool, gammaNumbered);
        QFETCH(int, gammaNumber);
        QFETCH(bool, gammaUnchecked);
        ThreeBoxes f;
        f.beta.createTitleBox(BS_AUTORADIOBUTTON);
        if (betaNumbered) f.beta.setGroupNumber(betaNumber);
        f.gamma.createTitleBox(BS_AUTORADIOBUTTON);
        if (gammaNumbered) f.gamma.setGroupNumber(gammaNumber);
        f.gamma.setTitleCheck(BST_CHECKED);
        // Makes sure that Gamma's contents start enabled, so that a later disabled state can only
        // come from the click.
        QVERIFY(f.enabled(301));

        QTest::mouseClick(f.beta.getTitleBox().getSafeHwnd(), Qt::LeftButton);
        QCOMPARE(f.beta.getTitleCheck(), BST_CHECKED);
        QVERIFY(f.enabled(201));
        QCOMPARE(f.gamma.getTitleCheck(), gammaUnchecked ? BST_UNCHECKED : BST_CHECKED);
        // Gamma's contents follow its title in either case, so the exclusion does more than change
        // the mark.
        QCOMPARE(f.enabled(301), !gammaUnchecked);
    }

    // Sets the check through the dialog and the box's id instead of by a click. This still
    // switches the contents, but doesn't apply the group's exclusion, so both radio titles of
    // group 0 end up checked.
    void checkMessageToTheBoxLeavesItsGroupAlone() {
        ThreeBoxes f;
        f.beta.createTitleBox(BS_AUTORADIOBUTTON);
        f.beta.setGroupNumber(0);
        f.gamma.createTitleBox(BS_AUTORADIOBUTTON);
        f.gamma.setGroupNumber(0);
        f.dlg->checkDlgButton(300, BST_CHECKED);
        f.dlg->checkDlgButton(200, BST_CHECKED);
        QCOMPARE(f.dlg->isDlgButtonChecked(200), BST_CHECKED);
        QCOMPARE(f.dlg->isDlgButtonChecked(300), BST_CHECKED);
        QVERIFY(f.enabled(201));
        QVERIFY(f.enabled(301));
        f.dlg->checkDlgButton(200, BST_UNCHECKED);
        QCOMPARE(f.dlg->isDlgButtonChecked(200), BST_UNCHECKED);
        QVERIFY(!f.enabled(201));
        // Checking by code sends no command, so a dialog that sets its boxes up this way doesn't
        // get its own click handling started.
        QVERIFY(f.dlg->commands.empty());
    }

    // Unlike a radio title, a check box title can be switched off by clicking it, and each of the
    // two clicks is reported.
    void checkBoxTitleTogglesOnClick() {
        ThreeBoxes f;
        f.alpha.createTitleBox(BS_AUTOCHECKBOX);
        f.alpha.setTitleCheck(BST_CHECKED);
        QTest::mouseClick(f.alpha.getTitleBox().getSafeHwnd(), Qt::LeftButton);
        QCOMPARE(f.alpha.getTitleCheck(), BST_UNCHECKED);
        QVERIFY(!f.enabled(101));
        QTest::mouseClick(f.alpha.getTitleBox().getSafeHwnd(), Qt::LeftButton);
        QCOMPARE(f.alpha.getTitleCheck(), BST_CHECKED);
        QVERIFY(f.enabled(101));
        QCOMPARE(f.dlg->commands.size(), size_t{2});
        QCOMPARE(f.dlg->commands[1].id, 100);
    }

    // Only the inner title varies. The unchecked row is the telling one: there the outer box must
    // not enable what the inner one keeps disabled.
    void nestedBoxFollowsOuterBox_data() {
        QTest::addColumn<int>("innerState");
        QTest::newRow("inner checked") << BST_CHECKED;
        QTest::newRow("inner unchecked") << BST_UNCHECKED;
    }

    // The inner box lies wholly within the outer one, and button 511, from x 70 to 100 and y 60 to
    // 70, lies inside both. Its state therefore depends on two titles, while 501 depends on the
    // outer one alone.
    void nestedBoxFollowsOuterBox() {
        QFETCH(int, innerState);
        DialogTemplate t;
        t.width = 240;
        t.height = 150;
        t.items = {
            RecordingDialog::item(K::GroupBox, 500, "Outer", 10, 10, 200, 120),
            RecordingDialog::item(K::Button, 501, "o", 15, 25, 30, 10, BS_AUTOCHECKBOX),
            RecordingDialog::item(K::GroupBox, 510, "Inner", 60, 40, 100, 60),
            RecordingDialog::item(K::Button, 511, "i", 70, 60, 30, 10, BS_AUTOCHECKBOX),
        };
        RecordingDialog dlg(t);
        dlg.create();
        CCheckableGroupBox outer;
        CCheckableGroupBox inner;
        dlg.ddxControl(500, outer);
        dlg.ddxControl(510, inner);
        outer.createTitleBox(BS_AUTOCHECKBOX);
        inner.createTitleBox(BS_AUTOCHECKBOX);
        outer.setTitleCheck(BST_CHECKED);
        inner.setTitleCheck(innerState);

        // Reaches down two levels: the inner box, its title window and the button inside it,
        // whatever the inner title says.
        outer.enableWindow(false);
        QVERIFY(!inner.isWindowEnabled());
        QVERIFY(!inner.getTitleBox().isWindowEnabled());
        QVERIFY(!controlEnabled(dlg, 511));
        QVERIFY(!controlEnabled(dlg, 501));

        outer.enableWindow(true);
        QVERIFY(inner.isWindowEnabled());
        QVERIFY(inner.getTitleBox().isWindowEnabled());
        QVERIFY(controlEnabled(dlg, 501));
        // The outer title is checked, but the inner title has the last word on 511. With the inner
        // one unchecked, 501 comes back and 511 doesn't.
        QCOMPARE(controlEnabled(dlg, 511), innerState == BST_CHECKED);
        QCOMPARE(inner.getTitleCheck(), innerState);
    }

    // With this style the title window exists but stays hidden, and it can't hold a check, so the
    // box counts as unchecked throughout.
    void hiddenPushTitleNeverReportsACheck() {
        ThreeBoxes f;
        f.alpha.createTitleBox(BS_DEFPUSHBUTTON);
        QVERIFY(f.alpha.getTitleBox().isWindow());
        QVERIFY(f.alpha.getTitleBox().getSafeHwnd()->isHidden());
        // With the title hidden the frame keeps showing its caption.
        QVERIFY(f.alpha.getSafeHwnd()->palette().color(QPalette::WindowText).alpha() > 0);
        // The call leaves no check behind: the dialog reads 0, and the contents are disabled
        // although checked was asked for. The box itself stays enabled.
        f.alpha.setTitleCheck(BST_CHECKED);
        QCOMPARE(f.dlg->isDlgButtonChecked(100), 0);
        QVERIFY(f.alpha.isWindowEnabled());
        QVERIFY(!f.enabled(101));
        QVERIFY(!f.enabled(102));
        // Enabling the box anew applies the title again, which still counts as unchecked, so the
        // contents remain disabled.
        f.alpha.enableWindow(false);
        f.alpha.enableWindow(true);
        QVERIFY(!f.enabled(101));
    }

    void boxWithoutTitleAnswersMinusOne_data() {
        QTest::addColumn<bool>("createWithOtherStyle");
        QTest::newRow("never created") << false;
        QTest::newRow("style without title") << true;
    }

    // A box gets no title window either because createTitleBox() was never called or because the
    // style isn't one it makes a title for: BS_PUSHBUTTON makes none, whereas BS_DEFPUSHBUTTON
    // makes a hidden one. The answer tells these apart, -1 here against 0 there.
    void boxWithoutTitleAnswersMinusOne() {
        QFETCH(bool, createWithOtherStyle);
        ThreeBoxes f;
        if (createWithOtherStyle) f.alpha.createTitleBox(BS_PUSHBUTTON);
        QVERIFY(!f.alpha.getTitleBox().isWindow());
        QCOMPARE(f.dlg->isDlgButtonChecked(100), -1);
        f.alpha.setTitleCheck(BST_UNCHECKED);  // does nothing without a title window
        // The contents are untouched so far because no title was there to change; it takes the
        // explicit updateChildren() below to disable them.
        QVERIFY(f.enabled(101));
        f.alpha.updateChildren();  // treated as unchecked
        QVERIFY(!f.enabled(101));
    }

    // Two captions and two font sizes, so that a rectangle with a fixed width or height can't pass
    // both rows.
    void titleRectangleFromTextExtent_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("Slices") << "Slices" << 11;
        QTest::newRow("Rendering, larger font") << "Rendering" << 17;
    }

    // Caption and font are set on the box before the title is created, since the title is expected
    // to show both as they are at that moment.
    void titleRectangleFromTextExtent() {
        QFETCH(QString, text);
        QFETCH(int, pixelSize);
        ThreeBoxes f;
        f.alpha.setWindowText(text.toStdString());
        QFont font = f.alpha.getFont();
        font.setPixelSize(pixelSize);
        f.alpha.setFont(font);
        // Read before createTitleBox(), because afterwards the frame's own text colour is fully
        // transparent and the original could no longer be compared with the title's.
        const QColor textColour = f.alpha.getSafeHwnd()->palette().color(QPalette::WindowText);
        f.alpha.createTitleBox(BS_AUTOCHECKBOX);
        // The title box shows the caption; the frame's own caption is drawn invisibly.
        QCOMPARE(f.alpha.getSafeHwnd()->palette().color(QPalette::WindowText).alpha(), 0);
        QCOMPARE(f.alpha.getTitleBox().getSafeHwnd()->palette().color(QPalette::WindowText),
                 textColour);
        const QFontMetrics metrics(font);
        const int cx = metrics.horizontalAdvance(text);
        const int cy = metrics.height();
        // The box's client origin is (0, 0): left 5, top 0, right 5 + cx + 25, bottom cy.
        const QRect expected(5, 0, cx + 25, cy);
        QCOMPARE(f.alpha.getTitleBox().getSafeHwnd()->geometry(), expected);
        QCOMPARE(f.alpha.getTitleBox().getWindowText(), text.toStdString());
        // The title has an id of its own that differs from the box's, so looking up 100 in the
        // dialog finds the box and not its title.
        QCOMPARE(f.alpha.getTitleBox().getDlgCtrlID(), 0xFFFF);
        QCOMPARE(f.alpha.getTitleBox().getFont(), font);
        QCOMPARE(f.alpha.getTitleCheck(), BST_UNCHECKED);
        QVERIFY(f.alpha.getTitleBox().isWindowEnabled());
    }

    // Focus given to the box must end up on its title, the part that the keyboard can operate.
    void focusGoesToTheTitle() {
        ThreeBoxes f;
        f.alpha.createTitleBox(BS_AUTOCHECKBOX);
        QWidget* frame = f.dlg->getFrame();
        frame->activateWindow();
        // QApplication::focusWidget() reports a widget only while its window is active, and
        // activation may take a while, so the test waits for it before setting the focus.
        QVERIFY(QTest::qWaitForWindowActive(frame));
        f.alpha.getSafeHwnd()->setFocusPolicy(Qt::TabFocus);
        f.alpha.setFocus();
        QCOMPARE(QApplication::focusWidget(), f.alpha.getTitleBox().getSafeHwnd());
    }
};

// The name given here is the argument that runs this class alone. Without an argument main() goes
// through the std::map in order of name, so this class runs after AnchorLayout.
TESSARON_REGISTER_TEST(CCheckableGroupBox, TestCheckableGroupBox);

#include "tst_CCheckableGroupBox.moc"

// Menus: a popup tracked at a position sends the chosen item to its owner after it closed, a
// dismissed popup sends nothing, menu-bar items become commands, and the system-menu stand-in
// puts its items on the menu bar and reports them as system commands.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "CMenu.h"
#include "ModalDriver.h"
#include "RecordingDialog.h"
#include "TestRegistry.h"
#include "WinDefs.h"

namespace {

// Builds menus from templates, chooses their items by key presses or by triggering their QActions,
// and checks which ids reach the owning dialog. The popup template has a single top entry with
// four children, so getSubMenu(0) is the popup to track and the child order decides where the Down
// keys land. Tracking blocks until the popup closes, so its key presses are handed to whenModal()
// beforehand. Ordinary items end up in the dialog's commands, system-menu items in sysCommands.
MenuTemplate contextMenus() {
    MenuItem additional;
    additional.text = "IDC_POPUP_ADDITIONAL";
    additional.children = {
        MenuItem{"Reset View", 32785, false, {}}, MenuItem{"Zoom out", 32783, false, {}},
        MenuItem{"Farbe ändern...", 32781, false, {}}, MenuItem{"Löschen", 32782, false, {}}};
    return {additional};
}

// The dialog has no controls, only a bar with one menu. Its children are read by position: 32774
// at 0, the separator at 1 and 32773 at 2.
DialogTemplate withMenuBar() {
    DialogTemplate t;
    t.width = 200;
    t.height = 100;
    MenuItem file;
    file.text = "&Datei";
    file.children = {MenuItem{"&Öffnen...", 32774, false, {}}, MenuItem{"", 0, true, {}},
                     MenuItem{"&Beenden...", 32773, false, {}}};
    t.menu = {file};
    return t;
}

}  // namespace

class TestMenu : public QObject {
    Q_OBJECT

private slots:
    void trackedPopupSendsTheChosenItem_data() {
        QTest::addColumn<int>("downs");
        QTest::addColumn<int>("command");
        // The first Down key highlights the first item, so n presses reach child n - 1: three
        // presses give 32781. A row with 0 presses stands for Escape, and its command 0 means that
        // nothing is sent.
        QTest::newRow("first item") << 1 << 32785;
        QTest::newRow("third item") << 3 << 32781;
        QTest::newRow("dismissed") << 0 << 0;
    }

    void trackedPopupSendsTheChosenItem() {
        QFETCH(int, downs);
        QFETCH(int, command);
        RecordingDialog dlg(withMenuBar());
        dlg.create();
        CMenu menu;
        QVERIFY(menu.loadMenu(contextMenus()));
        CMenu* popup = menu.getSubMenu(0);
        QVERIFY(popup != nullptr);
        QCOMPARE(popup->getMenuItemCount(), 4);
        QVERIFY(menu.getSubMenu(1) == nullptr);
        whenModal(
            [downs](QWidget* active) {
                if (downs == 0) {
                    QTest::keyClick(active, Qt::Key_Escape);
                    return;
                }
                for (int i = 0; i < downs; ++i) QTest::keyClick(active, Qt::Key_Down);
                QTest::keyClick(active, Qt::Key_Return);
            },
            true);
        // The popup position is given in screen coordinates, hence the mapping from the client
        // area.
        const QPoint at = dlg.getSafeHwnd()->mapToGlobal(QPoint(20, 20));
        const bool chosen = popup->trackPopupMenu(TPM_RIGHTBUTTON, at.x(), at.y(), &dlg);
        // The return value only tells whether an item was chosen; its id arrives through the
        // dialog's commands.
        QCOMPARE(chosen, command != 0);
        if (command == 0) {
            QVERIFY(dlg.commands.empty());
        } else {
            QCOMPARE(dlg.commands.size(), size_t{1});
            QCOMPARE(dlg.commands[0].id, command);
        }
    }

    void menuBarItemsAreCommands() {
        RecordingDialog dlg(withMenuBar());
        dlg.create();
        QMenuBar* bar = dlg.getMenuBar();
        QVERIFY(bar != nullptr);
        QMenu* file = bar->actions().at(0)->menu();
        QCOMPARE(bar->actions().at(0)->text(), QStringLiteral("&Datei"));
        QCOMPARE(file->actions().size(), 3);
        QVERIFY(file->actions().at(1)->isSeparator());
        // trigger() fires the action without opening the menu, so no modal callback is needed
        // here.
        file->actions().at(2)->trigger();
        QCOMPARE(dlg.commands.size(), size_t{1});
        QCOMPARE(dlg.commands[0].id, 32773);
    }

    void systemMenuItemsGoOnTheMenuBar() {
        RecordingDialog dlg(withMenuBar());
        dlg.create();
        CMenu* system = dlg.getSystemMenu();
        QVERIFY(system != nullptr);
        QVERIFY(system->appendMenu(MF_SEPARATOR, 0, ""));
        QVERIFY(system->appendMenu(MF_STRING, 0x0010, "&Info über Tessaron..."));
        QMenuBar* bar = dlg.getMenuBar();
        // Two entries and not three: the file menu and the new item. The separator appended before
        // it gets no place on the bar, which is why the new item is at index 1.
        QCOMPARE(bar->actions().size(), 2);
        QAction* about = bar->actions().at(1);
        QCOMPARE(about->text(), QStringLiteral("&Info über Tessaron..."));
        about->trigger();
        QCOMPARE(dlg.sysCommands.size(), size_t{1});
        QCOMPARE(dlg.sysCommands[0], 0x0010);
        QVERIFY(dlg.commands.empty());
    }
};

TESSARON_REGISTER_TEST(CMenu, TestMenu);

#include "tst_CMenu.moc"

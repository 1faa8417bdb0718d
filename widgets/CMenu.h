// Menus over QMenu and QMenuBar: a menu loaded from a menu resource, its popups, items appended
// at run time, and a popup tracked at a screen position. The chosen item reaches the owner as a
// command (OnCommand with the item id), or, for the stand-in of the system menu, as OnSysCommand.
#pragma once

#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "MenuItem.h"
#include "WinPoint.h"

class CWnd;
class QWidget;

class CMenu {
public:
    CMenu();
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    // LoadMenu: builds the menu's popups; the loaded menu is owned by this object.
    bool loadMenu(const MenuTemplate& menu);
    // GetSubMenu: the popup at position, or null; owned by this menu.
    CMenu* getSubMenu(int position);
    // TrackPopupMenu: shows this popup at a screen position and runs it to its end; a chosen
    // item is sent to owner as a command after the menu closed. Returns whether one was chosen.
    bool trackPopupMenu(unsigned flags, int x, int y, CWnd* owner);
    // AppendMenu: MF_SEPARATOR or a string item with a command id.
    bool appendMenu(unsigned flags, int id, const std::string& text);
    // Destroys the loaded menu and its popups.
    void destroyMenu();
    int getMenuItemCount() const;
    // The popup widget (null for the system-menu stand-in and before loading).
    QMenu* getQMenu() const { return menu.data(); }

    // A menu over a dialog's menu bar standing in for the system menu: items appended to it go
    // at the end of the bar, and their commands reach owner->OnSysCommand.
    static std::unique_ptr<CMenu> forSystemMenu(QMenuBar* bar, CWnd* owner);
    // Items of a menu template added to a menu bar; their commands go to owner->OnCommand.
    static void fillMenuBar(QMenuBar* bar, const MenuTemplate& menu, CWnd* owner);

private:
    static void addItems(QMenu* target, const std::vector<MenuItem>& items);
    QPointer<QMenu> menu;
    QPointer<QMenuBar> systemBar;
    CWnd* systemOwner = nullptr;
    bool ownsMenu = false;
    std::vector<std::unique_ptr<CMenu>> subMenus;
};

// Menus built from menu templates; commands routed to the owning window object.
#include "CMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "CWnd.h"
#include "WinDefs.h"

namespace {

// Builds Qt menus whose actions carry their command id as a dynamic property, and turns a chosen
// action into a command for the owning window object. A CMenu works in one of two modes: over a
// QMenu, loaded or borrowed as a submenu, or over a dialog's menu bar standing in for the system
// menu. In the first mode trackPopupMenu reads the id back after the popup closed; for a menu bar,
// signal connections deliver it.
const char* const kCommandProperty = "tessaronCommand";

QAction* addCommand(QWidget* target, const std::string& text, int id) {
    auto* action = new QAction(QString::fromStdString(text), target);
    action->setProperty(kCommandProperty, id);
    target->addAction(action);
    return action;
}

}  // namespace

CMenu::CMenu() = default;

CMenu::~CMenu() {
    destroyMenu();
}

// Recurses into popups, so nesting may have any depth. Submenu titles and separators get no
// command property, which is how the readers of the property tell them from commands.
void CMenu::addItems(QMenu* target, const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
        if (item.separator) {
            target->addSeparator();
        } else if (item.isPopup()) {
            QMenu* popup = target->addMenu(QString::fromStdString(item.text));
            addItems(popup, item.children);
        } else {
            addCommand(target, item.text, item.id);
        }
    }
}

bool CMenu::loadMenu(const MenuTemplate& items) {
    // A second load replaces the first menu, and pointers handed out by getSubMenu end with it.
    destroyMenu();
    menu = new QMenu();
    ownsMenu = true;
    addItems(menu.data(), items);
    return true;
}

// The position counts separators too, as they are actions of the menu. Each successful call adds
// another wrapper to subMenus, which lives until destroyMenu.
CMenu* CMenu::getSubMenu(int position) {
    if (menu.isNull() || position < 0) return nullptr;
    const QList<QAction*> actions = menu->actions();
    if (position >= actions.size() || actions[position]->menu() == nullptr) return nullptr;
    auto sub = std::make_unique<CMenu>();
    sub->menu = actions[position]->menu();
    // The QMenu belongs to its parent menu, so the wrapper's destructor must not delete it.
    sub->ownsMenu = false;
    subMenus.push_back(std::move(sub));
    return subMenus.back().get();
}

bool CMenu::trackPopupMenu(unsigned, int x, int y, CWnd* owner) {
    if (menu.isNull()) return false;
    // Qt popups accept both mouse buttons, as with TPM_RIGHTBUTTON.
    QAction* chosen = menu->exec(QPoint(x, y));
    // exec returns null when the popup is dismissed without a choice.
    if (chosen == nullptr || !chosen->property(kCommandProperty).isValid()) return false;
    const int id = chosen->property(kCommandProperty).toInt();
    if (owner != nullptr) CWnd::sendCommand(owner->getSafeHwnd(), id, 0, nullptr);
    return true;
}

bool CMenu::appendMenu(unsigned flags, int id, const std::string& text) {
    if (!systemBar.isNull()) {
        // A menu bar shows no separators; the item stands at the end of the bar.
        if ((flags & MF_SEPARATOR) != 0) return true;
        QAction* action = addCommand(systemBar.data(), text, id);
        // Copied to a local so that the lambda holds the owner and not this CMenu, which may go
        // before the bar does. The owner itself must outlive the action.
        CWnd* owner = systemOwner;
        QObject::connect(action, &QAction::triggered, action, [owner, id] {
            if (owner != nullptr) owner->OnSysCommand(id, 0);
        });
        return true;
    }
    if (menu.isNull()) return false;
    if ((flags & MF_SEPARATOR) != 0) {
        menu->addSeparator();
    } else {
        addCommand(menu.data(), text, id);
    }
    return true;
}

void CMenu::destroyMenu() {
    subMenus.clear();
    // The QPointer is null if Qt has already deleted the menu, which prevents a second delete.
    if (ownsMenu && !menu.isNull()) delete menu.data();
    menu = nullptr;
    ownsMenu = false;
}

int CMenu::getMenuItemCount() const {
    // Counts everything on the bar, including the entries placed there by fillMenuBar.
    if (!systemBar.isNull()) return static_cast<int>(systemBar->actions().size());
    return menu.isNull() ? 0 : static_cast<int>(menu->actions().size());
}

// menu stays null in the result, so getSubMenu returns null and trackPopupMenu returns false for
// it.
std::unique_ptr<CMenu> CMenu::forSystemMenu(QMenuBar* bar, CWnd* owner) {
    auto result = std::make_unique<CMenu>();
    result->systemBar = bar;
    result->systemOwner = owner;
    return result;
}

void CMenu::fillMenuBar(QMenuBar* bar, const MenuTemplate& items, CWnd* owner) {
    for (const MenuItem& item : items) {
        if (item.separator) continue;
        if (item.isPopup()) {
            // Only the top-level popup is connected, since its triggered signal also reports
            // nested items; connecting the nested popups to the same handler would send their
            // commands more than once.
            QMenu* popup = bar->addMenu(QString::fromStdString(item.text));
            addItems(popup, item.children);
            // Commands of the popup's items (also nested ones) go to the owner.
            QObject::connect(popup, &QMenu::triggered, popup, [owner](QAction* action) {
                const QVariant id = action->property(kCommandProperty);
                if (id.isValid() && owner != nullptr) {
                    CWnd::sendCommand(owner->getSafeHwnd(), id.toInt(), 0, nullptr);
                }
            });
        } else {
            QAction* action = addCommand(bar, item.text, item.id);
            const int id = item.id;
            QObject::connect(action, &QAction::triggered, action, [owner, id] {
                if (owner != nullptr) CWnd::sendCommand(owner->getSafeHwnd(), id, 0, nullptr);
            });
        }
    }
}

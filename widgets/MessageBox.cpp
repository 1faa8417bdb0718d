// Modal message boxes with the program's German button texts.
#include "MessageBox.h"

#include <QMessageBox>
#include <QPushButton>

#include "CWnd.h"
#include "WinDefs.h"

// Builds the box on the stack, blocks in exec() until the user answers and turns the clicked
// button into a result code. The low four bits of type choose the buttons, the next four the icon;
// any button kind other than MB_YESNO gets a single OK.
int messageBox(QWidget* parent, const std::string& text, const std::string& caption,
               unsigned type, const std::string& detail) {
    QWidget* owner = parent != nullptr ? parent->window() : nullptr;
    // The main window object can exist while its widget does not; the box then has no owner.
    if (owner == nullptr && CWnd::getMainWnd() != nullptr &&
        CWnd::getMainWnd()->getSafeHwnd() != nullptr) {
        owner = CWnd::getMainWnd()->getSafeHwnd()->window();
    }
    QMessageBox box(owner);
    box.setText(QString::fromStdString(text));
    box.setWindowTitle(QString::fromStdString(caption));
    if (!detail.empty()) box.setDetailedText(QString::fromStdString(detail));
    // MB_YESNO | MB_ICONWARNING is 0x34: masked here it gives 0x30, the warning icon, and below
    // 0x4, the Yes/No pair.
    switch (type & 0xF0u) {
        case MB_ICONERROR:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
    if ((type & 0xFu) == MB_YESNO) {
        QPushButton* yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
        box.setDefaultButton(yes);
        // Escape or closing the window counts as Nein and so returns IDNO.
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes ? IDYES : IDNO;
    }
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
    return IDOK;
}

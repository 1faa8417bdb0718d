// Colour dialog with COLORREF conversion.
#include "CColorDialog.h"

#include <QColorDialog>

#include "CWnd.h"
#include "WinDefs.h"

// Drives a Qt colour dialog with COLORREF values. The constructor unpacks the initial colour and
// makes the dialog under the parent's top-level window, or failing that the main window's, and
// doModal packs an accepted colour back. A cancelled run leaves the stored colour as it was.
CColorDialog::CColorDialog(uint32_t initialColour, unsigned, QWidget* parent)
    : colour(initialColour) {
    QWidget* owner = parent != nullptr ? parent->window() : nullptr;
    if (owner == nullptr && CWnd::getMainWnd() != nullptr &&
        CWnd::getMainWnd()->getSafeHwnd() != nullptr) {
        owner = CWnd::getMainWnd()->getSafeHwnd()->window();
    }
    dialog = new QColorDialog(owner);
    dialog->setOption(QColorDialog::DontUseNativeDialog, true);
    dialog->setCurrentColor(QColor(static_cast<int>(initialColour & 0xFFu),
                                   static_cast<int>((initialColour >> 8) & 0xFFu),
                                   static_cast<int>((initialColour >> 16) & 0xFFu)));
}

CColorDialog::~CColorDialog() {
    delete dialog;
}

int CColorDialog::doModal() {
    if (dialog->exec() != QDialog::Accepted) return IDCANCEL;
    const QColor chosen = dialog->selectedColor();
    // Red 0x12, green 0x34 and blue 0x56 give 0x563412; alpha is dropped.
    colour = static_cast<uint32_t>(chosen.red()) | (static_cast<uint32_t>(chosen.green()) << 8) |
             (static_cast<uint32_t>(chosen.blue()) << 16);
    return IDOK;
}

// Message boxes over QMessageBox: a text, a caption, an icon and OK or Yes/No buttons (with the
// German button texts of the program); the answer is IDOK, IDYES or IDNO.
#pragma once

#include <string>

class QWidget;

// type combines one of MB_OK / MB_YESNO with one of the MB_ICON values. Without a parent the
// box belongs to the application's main window. A detail that is not empty becomes the box's
// detailed text (behind its details button), e.g. the reason a load failed.
int messageBox(QWidget* parent, const std::string& text, const std::string& caption, unsigned type,
               const std::string& detail = std::string());

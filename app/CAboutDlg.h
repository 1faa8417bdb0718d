// The about box: template 100 with the program's icon, its name and version, and the build line.
#pragma once

#include "CDialog.h"

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(QWidget* parentWindow = nullptr);
};

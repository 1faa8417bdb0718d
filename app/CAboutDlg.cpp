// The about box has no fields, no data exchange and no handlers of its own.
#include "CAboutDlg.h"

#include "Resources.h"

CAboutDlg::CAboutDlg(QWidget* parentWindow)
    : CDialog(loadDialogTemplate(IDD_ABOUTBOX), parentWindow) {}

// Mouse input over the transfer-function editor, its context menus and their commands.
// (Placeholder bodies until the interaction is built.)
#include "CMainDlg.h"

void CMainDlg::OnMouseMove(unsigned flags, WinPoint point) { CResizableDialog::OnMouseMove(flags, point); }
void CMainDlg::OnLButtonUp(unsigned flags, WinPoint point) { CResizableDialog::OnLButtonUp(flags, point); }
void CMainDlg::OnContextMenu(CWnd* window, WinPoint screenPoint) { CResizableDialog::OnContextMenu(window, screenPoint); }
void CMainDlg::OnResetView() {}
void CMainDlg::OnZoomOut() {}
void CMainDlg::OnChangeColour() {}
void CMainDlg::OnDeletePoint() {}

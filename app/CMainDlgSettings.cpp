// The settings panel: the two displays, slice plane and position, the ray-casting settings,
// "High Quality" and the X/Y/Z key filter. (Placeholder bodies until the panel is built.)
#include "CMainDlg.h"

bool CMainDlg::PreTranslateMessage(const WinMsg& message) { return CResizableDialog::PreTranslateMessage(message); }
void CMainDlg::OnHScroll(int scrollCode, int position, CWnd* scrollBar) { CWnd::OnHScroll(scrollCode, position, scrollBar); }
void CMainDlg::OnSlicesGroup() {}
void CMainDlg::OnRenderingGroup() {}
void CMainDlg::OnSliceXY() {}
void CMainDlg::OnSliceYZ() {}
void CMainDlg::OnSliceXZ() {}
void CMainDlg::OnHighQuality() {}
void CMainDlg::OnFirstHit() {}
void CMainDlg::OnMaxIntensity() {}
void CMainDlg::OnComposite() {}
void CMainDlg::OnTrilinearFilter() {}
void CMainDlg::OnUseLight() {}

// Mouse input over the transfer-function editor, its two context menus and their commands. The
// editor reads no input itself: it is transparent for the mouse (also while disabled), so the
// dialog receives every move, release and context-menu request over it, works out what the user
// does from the position and the held keys, and calls the editor's operations in the editor's
// client coordinates. After every edit the slice is rebuilt through the new transfer table.
#include "CMainDlg.h"

#include "CColorDialog.h"
#include "CMenu.h"
#include "Resources.h"
#include "WinDefs.h"

namespace {

// Whether p designates one of the editor's used slots. The selected point is a slot address that
// a rebuild may give to another point; it must never be acted on once it no longer is a point.
bool isUsedSlot(const CTransferFunctionCtrl& editor, const ControlPoint* p) {
    const ControlPoint* points = editor.getPoints();
    for (int i = 0; i < editor.getPointCount(); ++i) {
        if (p == &points[i]) return true;
    }
    return false;
}

// Screen coordinates to the editor's client coordinates (those its pixel mapping uses).
WinPoint editorFromScreen(const CTransferFunctionCtrl& editor, WinPoint screen) {
    const QPoint local = editor.mapFromGlobal(QPoint(screen.x, screen.y));
    return WinPoint{local.x(), local.y()};
}

}  // namespace

WinRect CMainDlg::editorRect() const {
    return screenToClient(CWnd::windowRectOf(&transferFunctionCtrl));
}

WinPoint CMainDlg::toEditor(WinPoint dialogPoint) const {
    return editorFromScreen(transferFunctionCtrl, clientToScreen(dialogPoint));
}

void CMainDlg::OnMouseMove(unsigned flags, WinPoint point) {
    // While a full-quality frame is cast the transfer table must stay: the move waits.
    if (isFrameRunning()) {
        inputDuringFrame.push_back([this, flags, point] { OnMouseMove(flags, point); });
        return;
    }
    // Without the button nothing is held (also when its release went to another window).
    if ((flags & MK_LBUTTON) == 0) transferFunctionCtrl.releasePoint();
    const bool overEditor = editorRect().ptInRect(point);
    if (overEditor && (flags & MK_LBUTTON) != 0 && (flags & MK_CONTROL) != 0) {
        // Ctrl-drag: the first step fixes the start of the zoom selection, every later one the
        // end. Nothing else happens for such a move.
        const WinPoint p = toEditor(point);
        if (selectionStartPending) {
            selectionStartPending = false;
            transferFunctionCtrl.setSelectionStart(p.x);
        } else {
            transferFunctionCtrl.setSelectionEnd(p.x);
            zoomSelectionActive = true;
        }
    } else if (overEditor) {
        if ((flags & MK_LBUTTON) != 0) {
            // The editor holds the point pressed (or the first one the drag passes over) until
            // the release, so it follows the cursor however far each step jumps.
            const WinPoint p = toEditor(point);
            selectedPoint = transferFunctionCtrl.holdPoint(p.x, p.y);
            if (selectedPoint != nullptr && transferFunctionCtrl.isInRange(*selectedPoint)) {
                transferFunctionCtrl.movePoint(selectedPoint, p.x, p.y);
                updateInfoLabel();
                pointDragged = true;
            }
        }
        selectionStartPending = true;
    }
    CResizableDialog::OnMouseMove(flags, point);
}

void CMainDlg::OnLButtonDown(unsigned flags, WinPoint point) {
    if (isFrameRunning()) {
        inputDuringFrame.push_back([this, flags, point] { OnLButtonDown(flags, point); });
        return;
    }
    // A press on a point holds it for the drag that may follow: the first step of a drag at
    // hand speed already leaves the point's small marker. A Ctrl-drag marks a zoom span instead.
    transferFunctionCtrl.releasePoint();
    if ((flags & MK_CONTROL) == 0 && editorRect().ptInRect(point)) {
        const WinPoint p = toEditor(point);
        transferFunctionCtrl.holdPoint(p.x, p.y);
    }
    CResizableDialog::OnLButtonDown(flags, point);
}

void CMainDlg::OnLButtonUp(unsigned flags, WinPoint point) {
    if (isFrameRunning()) {
        inputDuringFrame.push_back([this, flags, point] { OnLButtonUp(flags, point); });
        return;
    }
    if (zoomSelectionActive) {
        transferFunctionCtrl.zoomToSelection();
        zoomSelectionActive = false;
        updateInfoLabel();
    } else if (!pointDragged && editorRect().ptInRect(point)) {
        // A click is recognised at the release: on a point it selects it, on empty space it
        // asks for the colour of a new point there. A press that held a point never adds one.
        const WinPoint p = toEditor(point);
        ControlPoint* held = transferFunctionCtrl.getHeldPoint();
        selectedPoint = held != nullptr ? held : transferFunctionCtrl.hitTest(p.x, p.y);
        if (selectedPoint != nullptr) {
            updateInfoLabel();
        } else {
            openGLWnd.hideView();
            CColorDialog colourDialog(0x000000, 0, nullptr);
            if (colourDialog.doModal() == IDOK) {
                transferFunctionCtrl.addPoint(p.x, p.y, colourDialog.getColor());
            }
            openGLWnd.showView();
        }
    }
    ViewRenderer& renderer = openGLWnd.getViewRenderer();
    renderer.updateSliceTexture();
    renderer.requestRedraw(false);
    pointDragged = false;
    transferFunctionCtrl.releasePoint();
    CResizableDialog::OnLButtonUp(flags, point);
}

void CMainDlg::OnContextMenu(CWnd* window, WinPoint screenPoint) {
    if (isFrameRunning()) {
        inputDuringFrame.push_back(
            [this, window, screenPoint] { OnContextMenu(window, screenPoint); });
        return;
    }
    CMenu normalMenu;
    CMenu additionalMenu;
    normalMenu.loadMenu(loadMenuResource(IDR_POPUP_NORMAL));
    additionalMenu.loadMenu(loadMenuResource(IDR_POPUP_ADDITIONAL));

    // A menu asked for by keyboard comes at (-1, -1), which lies outside the editor.
    if (CWnd::windowRectOf(&transferFunctionCtrl).ptInRect(screenPoint)) {
        const WinPoint p = editorFromScreen(transferFunctionCtrl, screenPoint);
        selectedPoint = transferFunctionCtrl.hitTest(p.x, p.y);
        CMenu* popup = selectedPoint != nullptr ? additionalMenu.getSubMenu(0)
                                                : normalMenu.getSubMenu(0);
        if (popup != nullptr) {
            popup->trackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, screenPoint.x, screenPoint.y,
                                  this);
        }
    }
    normalMenu.destroyMenu();
    additionalMenu.destroyMenu();
}

void CMainDlg::OnResetView() {
    transferFunctionCtrl.resetView();
    ViewRenderer& renderer = openGLWnd.getViewRenderer();
    renderer.updateSliceTexture();
    renderer.requestRedraw(false);
    updateInfoLabel();
}

void CMainDlg::OnZoomOut() {
    transferFunctionCtrl.zoomOut();
    ViewRenderer& renderer = openGLWnd.getViewRenderer();
    renderer.updateSliceTexture();
    renderer.requestRedraw(false);
    updateInfoLabel();
}

void CMainDlg::OnChangeColour() {
    // Offered only over a point; a slot that no longer holds one is left alone.
    if (!isUsedSlot(transferFunctionCtrl, selectedPoint)) return;
    openGLWnd.hideView();
    CColorDialog colourDialog(0x000000, 0, nullptr);
    if (colourDialog.doModal() == IDOK && isUsedSlot(transferFunctionCtrl, selectedPoint)) {
        transferFunctionCtrl.setPointColour(selectedPoint, colourDialog.getColor());
        ViewRenderer& renderer = openGLWnd.getViewRenderer();
        renderer.updateSliceTexture();
        renderer.requestRedraw(false);
    }
    openGLWnd.showView();
}

void CMainDlg::OnDeletePoint() {
    if (!isUsedSlot(transferFunctionCtrl, selectedPoint)) return;
    // A point outside the visible range is not deleted.
    if (!transferFunctionCtrl.isInRange(*selectedPoint)) return;
    transferFunctionCtrl.deletePoint(selectedPoint);
    selectedPoint = nullptr;
    ViewRenderer& renderer = openGLWnd.getViewRenderer();
    renderer.updateSliceTexture();
    renderer.requestRedraw(false);
    updateInfoLabel();
}

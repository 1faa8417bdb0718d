// The main dialog's side of cropping: the "Zuschneiden..." command that shows the crop dialog,
// a new picture after each change it makes, and the whole volume again after each open.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "CCropDlg.h"
#include "CMainDlg.h"
#include "RayCaster.h"

void CMainDlg::OnViewCrop() {
    // The command is disabled without a volume and during a frame; a command that arrives all
    // the same changes nothing.
    if (!volData.isLoaded() || isFrameRunning()) return;
    if (!cropDlg) {
        cropDlg = std::make_unique<CCropDlg>(getFrame());
        cropDlg->setChangeListener([this] { OnCropChanged(); });
        cropDlg->setVolumeSides(volData.getDimX(), volData.getDimY(), volData.getDimZ());
    }
    cropDlg->showDialog();
}

void CMainDlg::OnCropChanged() {
    // The path of a drag's preview; in the slice display the slice is drawn again with the new
    // outline.
    openGLWnd.getViewRenderer().requestRedraw(false);
}

void CMainDlg::resetCropForVolume() {
    RayCaster* caster = RayCaster::instance();
    caster->setCropBox(CropBox{});
    caster->setClipPlane(ClipPlane{});
    if (cropDlg) cropDlg->setVolumeSides(volData.getDimX(), volData.getDimY(), volData.getDimZ());
    if (QAction* crop = cropCommand()) crop->setEnabled(true);
}

QAction* CMainDlg::cropCommand() const {
    QMenuBar* bar = getMenuBar();
    if (bar == nullptr) return nullptr;
    for (QAction* top : bar->actions()) {
        if (top->menu() == nullptr) continue;
        for (QAction* action : top->menu()->actions()) {
            if (action->text() == QStringLiteral("&Zuschneiden...")) return action;
        }
    }
    return nullptr;
}

// Snapshots of the main dialog's public state and their comparison.
#include "PublicState.h"

#include <QWidget>
#include <cstdio>
#include <sstream>

#include "CButton.h"
#include "CComboBox.h"
#include "CMainDlg.h"
#include "CSliderCtrl.h"
#include "RayCaster.h"
#include "Resources.h"
#include "ViewRenderer.h"

// Reads the dialog, its controls, the transfer function editor, the volume, the ray caster and the
// given renderer into one plain value that can be compared or hashed after the widgets have moved
// on. Buttons and sliders are stored by position in a fixed id order, which the checks and the
// difference report index into, so inserting an id in the middle means changing them too. A slider
// that isn't found still takes a default entry, which keeps the later ones in place.
PublicState PublicState::capture(CMainDlg& dialog, const ViewRenderer& renderer) {
    PublicState s;
    s.title = dialog.getWindowText();
    s.slicesTitle = dialog.getSlicesGroup().getTitleCheck();
    s.renderingTitle = dialog.getRenderingGroup().getTitleCheck();
    s.slicesEnabled = dialog.getSlicesGroup().isWindowEnabled();
    s.renderingEnabled = dialog.getRenderingGroup().isWindowEnabled();
    s.transferEnabled = dialog.getTransferGroup().isWindowEnabled();
    for (int id : {IDC_RADIO_XY, IDC_RADIO_YZ, IDC_RADIO_XZ, IDC_FIRST_HIT, IDC_MAX_INTENSITY,
                   IDC_COMPOSITE, IDC_TRILINEAR, IDC_USE_LIGHT}) {
        s.buttons.push_back(dialog.isDlgButtonChecked(id));
    }
    for (int id : {IDC_SLIDER_XY, IDC_SLIDER_YZ, IDC_SLIDER_XZ, IDC_HIT_VALUE}) {
        SliderState slider;
        if (auto* c = dialog.getDlgItemAs<CSliderCtrl>(id)) {
            slider = {c->getRangeMin(), c->getRangeMax(), c->getPos(), c->isWindowEnabled()};
        }
        s.sliders.push_back(slider);
    }
    if (auto* c = dialog.getDlgItemAs<CComboBox>(IDC_STEP_SIZE)) s.stepSizeIndex = c->getCurSel();
    if (auto* c = dialog.getDlgItemAs<CComboBox>(IDC_IMAGE_SIZE)) s.imageSizeIndex = c->getCurSel();
    const CTransferFunctionCtrl& editor = dialog.getTransferFunctionCtrl();
    const int count = editor.getPointCount();
    // The second bound keeps the loop inside the point array even when the editor reports a larger
    // count.
    for (int i = 0; i < count && i < CTransferFunctionCtrl::kMaxPoints; ++i) {
        const ControlPoint& p = editor.getPoints()[i];
        s.points.push_back({p.density, p.colour, p.alpha});
    }
    if (count > CTransferFunctionCtrl::kMaxPoints || count < 0) {
        s.points.push_back({-1, 0, -1.0f});  // an impossible count shows as a difference
    }
    s.rangeStart = editor.getRangeStart();
    s.rangeEnd = editor.getRangeEnd();
    s.zoomLevel = editor.getZoomLevel();
    if (const TransferEntry* table = dialog.getVolData().getTransferTable()) {
        uint64_t h = 1469598103934665603ull;
        // Red, green, blue and alpha are folded in one after the other, by xor and then a
        // multiplication, so the result depends on the order of the entries as well as on their
        // values. Without a table the fingerprint stays 0.
        for (int d = 0; d < kDensityCount; ++d) {
            for (int32_t v : {table[d].red, table[d].green, table[d].blue, table[d].alpha}) {
                h = (h ^ uint64_t(uint32_t(v))) * 1099511628211ull;
            }
        }
        s.transferTable = h;
    }
    const ControlPoint* selected = dialog.getSelectedPoint();
    s.selectedSlot = -1;
    if (selected != nullptr) {
        s.selectedSlot = -2;
        // The pointer is matched by address against the whole array, not just the slots in use, so
        // a selection left on a slot past the count shows up as that slot's number rather than as
        // -2.
        for (int i = 0; i < CTransferFunctionCtrl::kMaxPoints; ++i) {
            if (selected == &editor.getPoints()[i]) s.selectedSlot = i;
        }
    }
    if (CWnd* label = dialog.getDlgItem(IDC_INFO_LABEL)) s.infoLabel = label->getWindowText();
    s.showSlices = renderer.getShowSlices();
    s.rayCastEnabled = renderer.getRayCastEnabled();
    s.sliceIndex = renderer.getSliceIndex();
    s.sliceAxis = renderer.getSliceAxis();
    const VolData& volume = dialog.getVolData();
    s.volumeLoaded = volume.isLoaded();
    s.dimX = volume.getDimX();
    s.dimY = volume.getDimY();
    s.dimZ = volume.getDimZ();
    const RayCaster* caster = RayCaster::instance();
    s.hitValue = caster->getHitValue();
    s.trilinear = caster->getTrilinear();
    s.light = caster->getLight();
    s.viewVisible = dialog.getOpenGLWnd().isDrawingEnabled();
    return s;
}

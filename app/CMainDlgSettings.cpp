// The settings panel of the main dialog: the "Slices" and "Rendering" displays, slice plane and
// position, the ray-casting settings, "High Quality", and the key filter that lets X, Y and Z
// step through the slices. Every setting goes straight to the view renderer or the ray caster;
// a handler never draws, it asks for a redraw that the view's next idle paint step draws.
#include "CMainDlg.h"

#include <charconv>
#include <cstdlib>

#include "CComboBox.h"
#include "CSliderCtrl.h"
#include "KeyState.h"
#include "RayCaster.h"
#include "WinDefs.h"
#include "WinMsg.h"

namespace {

// Control ids of the panel.
constexpr int kTrackbarXY = 1006;
constexpr int kTrackbarYZ = 1010;
constexpr int kTrackbarXZ = 1011;
constexpr int kRadioXY = 1012;
constexpr int kRadioYZ = 1013;
constexpr int kRadioXZ = 1014;
constexpr int kRenderingGroup = 1015;
constexpr int kFirstHit = 1023;
constexpr int kHitValueTrackbar = 1024;
constexpr int kMaxIntensity = 1025;
constexpr int kComposite = 1026;
constexpr int kTrilinearFilter = 1027;
constexpr int kUseLight = 1028;
constexpr int kStepSizeCombo = 1035;
constexpr int kImageSizeCombo = 1036;

// The combo texts are decimal numbers with a point. atof would read them through the C
// library's numeric locale, which Qt sets from the desktop: under a German locale "0.25" would
// read as 0 and the step size would silently stay as it was. This reads them as atof does in
// the "C" locale: leading blanks skipped, the longest number taken, 0 when there is none.
double decimalValue(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    while (first != last && (*first == ' ' || *first == '\t')) ++first;
    double value = 0.0;
    const auto result = std::from_chars(first, last, value);
    return result.ec == std::errc() ? value : 0.0;
}

// What each of the three slice keys does: the radio button it checks (the other two are
// unchecked), its trackbar and its axis.
struct SliceKey {
    unsigned virtualKey;
    int radio;
    int trackbar;
    int axis;
};

constexpr SliceKey kSliceKeys[] = {
    {0x58, kRadioXZ, kTrackbarXZ, 3},  // X
    {0x59, kRadioYZ, kTrackbarYZ, 2},  // Y
    {0x5A, kRadioXY, kTrackbarXY, 1},  // Z
};

}  // namespace

bool CMainDlg::PreTranslateMessage(const WinMsg& message) {
    if (message.message != WM_KEYDOWN) return CResizableDialog::PreTranslateMessage(message);

    // Every key press ends here: no control and no default dialog key handling (Enter, Escape,
    // Tab, arrows, typing into the combo boxes) sees it.
    const SliceKey* key = nullptr;
    for (const SliceKey& candidate : kSliceKeys) {
        if (candidate.virtualKey == message.wParam) key = &candidate;
    }
    if (key == nullptr) return true;
    // While the panel is disabled (no volume loaded yet) a key changes nothing: stepping would
    // check a radio button and enable a trackbar inside the disabled panel.
    if (!slicesGroup.isWindowEnabled()) return true;

    const int step = getKeyState(VK_SHIFT) < 0 ? -1 : 1;
    for (const int radio : {kRadioXY, kRadioYZ, kRadioXZ}) {
        checkDlgButton(radio, radio == key->radio ? BST_CHECKED : BST_UNCHECKED);
    }
    if (isDlgButtonChecked(key->radio) == 0) return true;

    switch (key->axis) {
        case 1:
            OnSliceXY();
            break;
        case 2:
            OnSliceYZ();
            break;
        default:
            OnSliceXZ();
            break;
    }

    auto* trackbar = getDlgItemAs<CSliderCtrl>(key->trackbar);
    if (trackbar == nullptr) return true;
    const int position = trackbar->getPos();
    if (position + step < trackbar->getRangeMin() || position + step > trackbar->getRangeMax()) {
        return true;
    }
    trackbar->setPos(position + step);
    showSlice(trackbar->getPos() - 1, key->axis);
    return true;
}

void CMainDlg::OnHScroll(int scrollCode, int position, CWnd* scrollBar) {
    const bool rendering = isDlgButtonChecked(kRenderingGroup) != 0;
    if (scrollCode == TB_THUMBTRACK && !rendering) {
        const int axis = checkedSliceAxis();
        if (axis != 0) showSlice(position - 1, axis);
    } else if (scrollCode == TB_THUMBPOSITION && rendering && scrollBar != nullptr &&
               scrollBar->getDlgCtrlID() == kHitValueTrackbar) {
        // Only the Hitvalue thumb sets the hit value: a slice key pressed in the ray-cast
        // display enables a slice trackbar, whose release must not become a hit value.
        RayCaster::instance()->setHitValue(position - 1);
    }
    CWnd::OnHScroll(scrollCode, position, scrollBar);
}

void CMainDlg::OnSlicesGroup() {
    ViewRenderer& renderer = openGLWnd.getViewRenderer();
    renderer.setShowSlices(slicesGroup.getTitleCheck() != 0);
    renderer.setRayCastEnabled(renderingGroup.getTitleCheck() != 0);
    openGLWnd.setSliceDisplayState();
    switch (checkedSliceAxis()) {
        case 1:
            OnSliceXY();
            break;
        case 2:
            OnSliceYZ();
            break;
        case 3:
            OnSliceXZ();
            break;
        default:
            break;
    }
}

void CMainDlg::OnRenderingGroup() {
    ViewRenderer& renderer = openGLWnd.getViewRenderer();
    renderer.setShowSlices(slicesGroup.getTitleCheck() != 0);
    renderer.setRayCastEnabled(renderingGroup.getTitleCheck() != 0);
    openGLWnd.setRayCastDisplayState();
    const int size = std::atoi(selectedItemText(kImageSizeCombo).c_str());
    RayCaster::instance()->setImageSize(size, size);
    // The next paint draws a preview, which sets the image size to 128 x 128 again.
    renderer.requestRedraw(false);
}

void CMainDlg::OnSliceXY() {
    showSliceOf(kTrackbarXY, 1);
}

void CMainDlg::OnSliceYZ() {
    showSliceOf(kTrackbarYZ, 2);
}

void CMainDlg::OnSliceXZ() {
    showSliceOf(kTrackbarXZ, 3);
}

void CMainDlg::showSliceOf(int trackbarId, int axis) {
    for (const int id : {kTrackbarXY, kTrackbarYZ, kTrackbarXZ}) {
        if (CWnd* trackbar = getDlgItem(id)) trackbar->enableWindow(id == trackbarId);
    }
    auto* trackbar = getDlgItemAs<CSliderCtrl>(trackbarId);
    if (trackbar == nullptr) return;
    showSlice(trackbar->getPos() - 1, axis);
}

void CMainDlg::showSlice(int index, int axis) {
    ViewRenderer& renderer = openGLWnd.getViewRenderer();
    renderer.setSlice(index, axis);
    renderer.updateSliceTexture();
    renderer.requestRedraw(false);
}

int CMainDlg::checkedSliceAxis() const {
    if (isDlgButtonChecked(kRadioXY) != 0) return 1;
    if (isDlgButtonChecked(kRadioYZ) != 0) return 2;
    if (isDlgButtonChecked(kRadioXZ) != 0) return 3;
    return 0;
}

std::string CMainDlg::selectedItemText(int comboId) const {
    auto* combo = getDlgItemAs<CComboBox>(comboId);
    if (combo == nullptr) return {};
    return combo->getLBText(combo->getCurSel());
}

void CMainDlg::OnHighQuality() {
    RayCaster* caster = RayCaster::instance();
    const int size = std::atoi(selectedItemText(kImageSizeCombo).c_str());
    caster->setImageSize(size, size);
    int mode = 3;
    if (isDlgButtonChecked(kFirstHit) != 0) {
        mode = 1;
    } else if (isDlgButtonChecked(kMaxIntensity) != 0) {
        mode = 2;
    }
    caster->setMode(mode);
    caster->setStepSize(float(decimalValue(selectedItemText(kStepSizeCombo))));
    openGLWnd.getViewRenderer().requestRedraw(true);
}

void CMainDlg::OnFirstHit() {
    checkDlgButton(kFirstHit, BST_CHECKED);
    checkDlgButton(kMaxIntensity, BST_UNCHECKED);
    checkDlgButton(kComposite, BST_UNCHECKED);
    RayCaster::instance()->setMode(1);
}

void CMainDlg::OnMaxIntensity() {
    checkDlgButton(kFirstHit, BST_UNCHECKED);
    checkDlgButton(kMaxIntensity, BST_CHECKED);
    checkDlgButton(kComposite, BST_UNCHECKED);
    RayCaster::instance()->setMode(2);
}

void CMainDlg::OnComposite() {
    checkDlgButton(kFirstHit, BST_UNCHECKED);
    checkDlgButton(kMaxIntensity, BST_UNCHECKED);
    checkDlgButton(kComposite, BST_CHECKED);
    RayCaster::instance()->setMode(3);
}

void CMainDlg::OnTrilinearFilter() {
    RayCaster::instance()->setTrilinear(isDlgButtonChecked(kTrilinearFilter) != 0);
}

void CMainDlg::OnUseLight() {
    RayCaster::instance()->setLight(isDlgButtonChecked(kUseLight) != 0);
}

// The settings panel of the main dialog: the "Slices" and "Rendering" displays, slice plane and
// position, the ray-casting settings, "High Quality", and the key filter that lets X, Y and Z
// step through the slices. Every setting goes straight to the view renderer or the ray caster;
// a handler never draws, it asks for a redraw that the view's next idle paint step draws.
#include "CMainDlg.h"

#include <charconv>
#include <cstdlib>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QOpenGLWidget>

#include "CComboBox.h"
#include "CCropDlg.h"
#include "CProgressCtrl.h"
#include "CStatic.h"
#include "CSliderCtrl.h"
#include "KeyState.h"
#include "RayCaster.h"
#include "Resources.h"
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
    // Tab, arrows, typing into the combo boxes) sees it. While a full-quality frame is cast,
    // Escape stops it and a slice key waits for the frame's end.
    if (isFrameRunning() && message.wParam == unsigned(VK_ESCAPE)) {
        openGLWnd.cancelFrame();
        return true;
    }
    const unsigned virtualKey = unsigned(message.wParam);
    const int step = getKeyState(VK_SHIFT) < 0 ? -1 : 1;
    if (isFrameRunning()) {
        inputDuringFrame.push_back([this, virtualKey, step] { stepSliceKey(virtualKey, step); });
        return true;
    }
    stepSliceKey(virtualKey, step);
    return true;
}

void CMainDlg::stepSliceKey(unsigned virtualKey, int step) {
    const SliceKey* key = nullptr;
    for (const SliceKey& candidate : kSliceKeys) {
        if (candidate.virtualKey == virtualKey) key = &candidate;
    }
    if (key == nullptr) return;
    // While the panel is disabled (no volume loaded yet) a key changes nothing: stepping would
    // check a radio button and enable a trackbar inside the disabled panel.
    if (!slicesGroup.isWindowEnabled()) return;

    for (const int radio : {kRadioXY, kRadioYZ, kRadioXZ}) {
        checkDlgButton(radio, radio == key->radio ? BST_CHECKED : BST_UNCHECKED);
    }
    if (isDlgButtonChecked(key->radio) == 0) return;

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
    if (trackbar == nullptr) return;
    const int position = trackbar->getPos();
    if (position + step < trackbar->getRangeMin() || position + step > trackbar->getRangeMax()) {
        return;
    }
    trackbar->setPos(position + step);
    showSlice(trackbar->getPos() - 1, key->axis);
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
    // While a frame is cast the button reads "Abbrechen" and stops it; the picture shown before
    // stays.
    if (isFrameRunning()) {
        openGLWnd.cancelFrame();
        return;
    }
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

void CMainDlg::OnFrameRunning(bool running) {
    if (CWnd* button = getDlgItem(IDC_HIGH_QUALITY)) {
        button->setWindowText(running ? "Abbrechen" : "High Quality");
    }
    lockForFrame(running);
    if (!running) replayInputAfterFrame();
}

void CMainDlg::lockForFrame(bool lock) {
    QMenuBar* menuBar = getMenuBar();
    QAction* open = nullptr;
    if (menuBar != nullptr) {
        for (QAction* top : menuBar->actions()) {
            if (top->menu() == nullptr) continue;
            for (QAction* action : top->menu()->actions()) {
                if (action->text() == QStringLiteral("&Öffnen...")) open = action;
            }
        }
    }
    QWidget* view = openGLWnd.getGLWidget();
    if (!lock) {
        // Back to exactly what the controls showed before, last locked first.
        for (auto it = lockedControls.rbegin(); it != lockedControls.rend(); ++it) {
            if (it->first) it->first->setEnabled(it->second);
        }
        lockedControls.clear();
        if (open != nullptr) open->setEnabled(true);
        if (QAction* crop = cropCommand()) crop->setEnabled(volData.isLoaded());
        if (view != nullptr) view->unsetCursor();
        return;
    }
    if (!lockedControls.empty()) return;
    // Everything of the panel that changes a setting the frame reads, or the display; the
    // button (now "Abbrechen") and the progress display stay as they are.
    std::vector<QWidget*> controls = {slicesGroup.getTitleBox().getSafeHwnd(),
                                      renderingGroup.getTitleBox().getSafeHwnd()};
    for (const int id : {kRadioXY, kTrackbarXY, kRadioYZ, kTrackbarYZ, kRadioXZ, kTrackbarXZ,
                         kHitValueTrackbar, kFirstHit, kMaxIntensity, kComposite,
                         kTrilinearFilter, kUseLight, kStepSizeCombo, kImageSizeCombo}) {
        if (CWnd* control = getDlgItem(id)) controls.push_back(control->getSafeHwnd());
    }
    // The crop dialog changes the box and plane that the frame reads.
    if (cropDlg) controls.push_back(cropDlg->getSafeHwnd());
    for (QWidget* control : controls) {
        if (control == nullptr) continue;
        lockedControls.emplace_back(control, control->isEnabled());
        control->setEnabled(false);
    }
    if (open != nullptr) open->setEnabled(false);
    if (QAction* crop = cropCommand()) crop->setEnabled(false);
    if (view != nullptr) view->setCursor(Qt::BusyCursor);
}

void CMainDlg::replayInputAfterFrame() {
    // An input may open a dialog of its own, in which a new frame can be started: what is left
    // then waits for that frame's end.
    while (!inputDuringFrame.empty() && !isFrameRunning()) {
        std::function<void()> input = std::move(inputDuringFrame.front());
        inputDuringFrame.erase(inputDuringFrame.begin());
        input();
    }
}

void CMainDlg::stopFrameNow() {
    if (!isFrameRunning()) return;
    openGLWnd.stopFrame();
    inputDuringFrame.clear();
    if (CWnd* button = getDlgItem(IDC_HIGH_QUALITY)) button->setWindowText("High Quality");
    lockForFrame(false);
    if (auto* label = getDlgItemAs<CStatic>(IDC_PROGRESS_LABEL)) label->setLabelText("Progress");
    if (auto* bar = getDlgItemAs<CProgressCtrl>(IDC_PROGRESS)) bar->setPosition(0);
}

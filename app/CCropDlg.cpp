// The crop dialog: trackbars to the ray caster's crop box and clipping plane and back.
#include "CCropDlg.h"

#include <QDialog>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "CSliderCtrl.h"
#include "CropOutline.h"
#include "RayCaster.h"
#include "Resources.h"
#include "WinDefs.h"

namespace {

// The trackbars of the box, "von" then "bis" per axis, with their value labels.
constexpr int kBoxTrackbars[6] = {IDC_CROP_X_FROM, IDC_CROP_X_TO,   IDC_CROP_Y_FROM,
                                  IDC_CROP_Y_TO,   IDC_CROP_Z_FROM, IDC_CROP_Z_TO};
// The order of both arrays carries meaning: index i belongs to axis i / 2, even indices are lower
// bounds and odd ones upper bounds. Index 3 is thus the upper bound of Y. Range setting and the
// pushing in OnHScroll rely on this.
constexpr int kBoxValues[6] = {IDC_CROP_X_FROM_VALUE, IDC_CROP_X_TO_VALUE,
                               IDC_CROP_Y_FROM_VALUE, IDC_CROP_Y_TO_VALUE,
                               IDC_CROP_Z_FROM_VALUE, IDC_CROP_Z_TO_VALUE};

constexpr double kDegrees = 180.0 / 3.14159265358979323846;

// Returns -1 for an id outside the box, which lets OnHScroll go on to test for the plane's
// trackbars.
int boxIndex(int id) {
    for (int i = 0; i < 6; ++i) {
        if (kBoxTrackbars[i] == id) return i;
    }
    return -1;
}

// The centre of a volume's voxels, whose centres lie at 0 to side - 1.
void centreOf(int dimX, int dimY, int dimZ, double centre[3]) {
    // Half the last index, not half the side: a side of 5 has its centre at 2, a side of 4 at 1.5,
    // between two voxels.
    centre[0] = 0.5 * (dimX - 1);
    centre[1] = 0.5 * (dimY - 1);
    centre[2] = 0.5 * (dimZ - 1);
}

}  // namespace

CCropDlg::CCropDlg(QWidget* parentWindow)
    : CDialog(loadDialogTemplate(IDD_CROP_DIALOG), parentWindow) {}

CCropDlg::~CCropDlg() = default;

void CCropDlg::DoDataExchange() {
    CDialog::DoDataExchange();
    ddxControl(IDC_CROP_PLANE_GROUP, planeGroup);
}

bool CCropDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    planeGroup.createTitleBox(BS_AUTOCHECKBOX);
    planeGroup.setTitleCheck(BST_UNCHECKED);
    // These ranges match what atan2 and asin can return, so the angles anglesFromPlane finds fit
    // on the trackbars.
    if (auto* s = getDlgItemAs<CSliderCtrl>(IDC_CROP_AZIMUTH)) s->setRange(-180, 180);
    if (auto* s = getDlgItemAs<CSliderCtrl>(IDC_CROP_ELEVATION)) s->setRange(-90, 90);
    // Sides given before the window existed were only stored; this passes them on to the controls
    // now that they are there.
    setVolumeSides(sides[0], sides[1], sides[2]);
    return true;
}

void CCropDlg::showDialog() {
    if (getFrame() == nullptr) {
        create();
    } else {
        getFrame()->show();
    }
    if (QDialog* frame = getFrame()) {
        frame->raise();
        frame->activateWindow();
    }
}

void CCropDlg::setVolumeSides(int dimX, int dimY, int dimZ) {
    // A negative side counts as 0, the value for no volume.
    sides[0] = std::max(dimX, 0);
    sides[1] = std::max(dimY, 0);
    sides[2] = std::max(dimZ, 0);
    QWidget* client = getSafeHwnd();
    // The sides are kept even without a window, since OnInitDialog applies them later.
    if (client == nullptr) return;
    const bool volume = sides[0] > 0 && sides[1] > 0 && sides[2] > 0;
    for (int i = 0; i < 6; ++i) {
        if (auto* s = getDlgItemAs<CSliderCtrl>(kBoxTrackbars[i])) {
            // A side of 5 gives positions 0 to 4; a side of 0 gives the single position 0 instead
            // of a range ending at -1.
            s->setRange(0, std::max(sides[i / 2] - 1, 0), true);
        }
    }
    const int offset = maxOffset(sides[0], sides[1], sides[2]);
    if (auto* s = getDlgItemAs<CSliderCtrl>(IDC_CROP_OFFSET)) s->setRange(-offset, offset, true);
    client->setEnabled(volume);
    // Comes after the ranges, so that the positions are placed on the new volume's scale.
    showCasterState();
}

void CCropDlg::showCasterState() {
    if (getSafeHwnd() == nullptr) return;
    const RayCaster* caster = RayCaster::instance();
    // The clamped copy serves the display alone; the ray caster keeps the box it has.
    const CropBox box = clampCropBox(caster->getCropBox(), sides[0], sides[1], sides[2]);
    const int bounds[6] = {box.x0, box.x1, box.y0, box.y1, box.z0, box.z1};
    for (int i = 0; i < 6; ++i) setPosition(kBoxTrackbars[i], bounds[i]);
    const ClipPlane& plane = caster->getClipPlane();
    // The plane nobody has set yet (its default lies on the volume's z = 0 face) shows as the
    // dialog's own start: normal +x through the centre, so that checking "Schnittebene" cuts
    // half the volume away rather than all of it.
    double azimuth = 0, elevation = 0, offset = 0;
    if (!(plane == ClipPlane{})) {
        anglesFromPlane(plane, sides[0], sides[1], sides[2], azimuth, elevation, offset);
    }
    // Rounding to the nearest matters because the plane is stored in floats: an angle set as 45
    // may come back as 44.9999, which a plain cast would show as 44.
    setPosition(IDC_CROP_AZIMUTH, int(std::lround(azimuth)));
    setPosition(IDC_CROP_ELEVATION, int(std::lround(elevation)));
    setPosition(IDC_CROP_OFFSET, int(std::lround(offset)));
    planeGroup.setTitleCheck(plane.enabled ? BST_CHECKED : BST_UNCHECKED);
    showValues();
}

int CCropDlg::position(int id) const {
    auto* s = getDlgItemAs<CSliderCtrl>(id);
    return s == nullptr ? 0 : s->getPos();
}

void CCropDlg::setPosition(int id, int value) {
    if (auto* s = getDlgItemAs<CSliderCtrl>(id)) s->setPos(value);
}

// The labels are read back from the trackbars, so they have to be refreshed after the positions
// are set.
void CCropDlg::showValues() {
    char text[32];
    for (int i = 0; i < 6; ++i) {
        std::snprintf(text, sizeof text, "%d", position(kBoxTrackbars[i]));
        if (CWnd* label = getDlgItem(kBoxValues[i])) label->setWindowText(text);
    }
    std::snprintf(text, sizeof text, "%d°", position(IDC_CROP_AZIMUTH));
    if (CWnd* label = getDlgItem(IDC_CROP_AZIMUTH_VALUE)) label->setWindowText(text);
    std::snprintf(text, sizeof text, "%d°", position(IDC_CROP_ELEVATION));
    if (CWnd* label = getDlgItem(IDC_CROP_ELEVATION_VALUE)) label->setWindowText(text);
    std::snprintf(text, sizeof text, "%d", position(IDC_CROP_OFFSET));
    if (CWnd* label = getDlgItem(IDC_CROP_OFFSET_VALUE)) label->setWindowText(text);
}

void CCropDlg::OnHScroll(int scrollCode, int newPosition, CWnd* scrollBar) {
    CDialog::OnHScroll(scrollCode, newPosition, scrollBar);
    // The end of a movement brings no new place: the messages before it have already been handled.
    if (scrollBar == nullptr || scrollCode == TB_ENDTRACK) return;
    const int id = scrollBar->getDlgCtrlID();
    // While the thumb is dragged the trackbar reports the new place before it takes it.
    if (scrollCode == TB_THUMBTRACK) setPosition(id, newPosition);
    const int i = boxIndex(id);
    bool change = false;
    if (i >= 0) {
        // "von" and "bis" of one axis never cross: the one moved pushes the other along.
        const int value = position(id);
        // Flipping the lowest bit gives the partner on the same axis: 0 and 1, 2 and 3, 4 and 5.
        const int other = kBoxTrackbars[i ^ 1];
        // With X at 10 to 20, moving "von" to 25 takes "bis" to 25 as well, leaving one layer of
        // voxels. Equal bounds are allowed. This must precede applyBox, which reads all six
        // trackbars.
        if ((i % 2 == 0 && value > position(other)) || (i % 2 == 1 && value < position(other))) {
            setPosition(other, value);
        }
        change = applyBox();
    } else if (id == IDC_CROP_AZIMUTH || id == IDC_CROP_ELEVATION || id == IDC_CROP_OFFSET) {
        change = applyPlane();
    }
    showValues();
    if (change) changed();
}

bool CCropDlg::applyBox() {
    CropBox box;
    box.x0 = position(IDC_CROP_X_FROM);
    box.x1 = position(IDC_CROP_X_TO);
    box.y0 = position(IDC_CROP_Y_FROM);
    box.y1 = position(IDC_CROP_Y_TO);
    box.z0 = position(IDC_CROP_Z_FROM);
    box.z1 = position(IDC_CROP_Z_TO);
    // The whole volume is kept as the box that holds everything, which fits any volume.
    if (isFullCropBox(box, sides[0], sides[1], sides[2])) box = CropBox{};
    RayCaster* caster = RayCaster::instance();
    // Compared after the replacement above, so that trackbars at full range match a ray caster
    // still holding the default box and no needless picture is asked for.
    if (caster->getCropBox() == box) return false;
    caster->setCropBox(box);
    return true;
}

bool CCropDlg::applyPlane() {
    ClipPlane plane = planeFromAngles(position(IDC_CROP_AZIMUTH), position(IDC_CROP_ELEVATION),
                                      position(IDC_CROP_OFFSET), sides[0], sides[1], sides[2]);
    // planeFromAngles returns an enabled plane, so the title's check has to be put in afterwards.
    // An unchecked plane still hands its normal and offset to the ray caster.
    plane.enabled = planeGroup.getTitleCheck() == BST_CHECKED;
    RayCaster* caster = RayCaster::instance();
    if (caster->getClipPlane() == plane) return false;
    caster->setClipPlane(plane);
    return true;
}

void CCropDlg::changed() {
    // Calling an empty std::function would throw, and the dialog may be used without a listener.
    if (changeListener) changeListener();
}

bool CCropDlg::OnCommand(int id, int notifyCode, QWidget* control) {
    if (notifyCode == BN_CLICKED) {
        switch (id) {
            case IDC_CROP_RESET:
                OnReset();
                return true;
            case IDC_CROP_PLANE_GROUP:
                OnPlaneGroup();
                return true;
            default:
                break;
        }
    }
    return CDialog::OnCommand(id, notifyCode, control);
}

void CCropDlg::OnReset() {
    RayCaster* caster = RayCaster::instance();
    // Must be worked out before the two setters run; afterwards both comparisons would find the
    // defaults.
    const bool change = !(caster->getCropBox() == CropBox{}) || !(caster->getClipPlane() == ClipPlane{});
    caster->setCropBox(CropBox{});
    caster->setClipPlane(ClipPlane{});
    showCasterState();
    if (change) changed();
}

void CCropDlg::OnPlaneGroup() {
    // The title is an automatic check box, so its check has already flipped when the click arrives
    // and applyPlane can simply read it.
    if (applyPlane()) changed();
}

void CCropDlg::OnOK() {
    // The frame is hidden, not ended, so showDialog can bring back the same window with its
    // controls.
    if (QDialog* frame = getFrame()) frame->hide();
}

void CCropDlg::OnCancel() {
    if (QDialog* frame = getFrame()) frame->hide();
}

void CCropDlg::OnClose() {
    if (QDialog* frame = getFrame()) frame->hide();
}

ClipPlane CCropDlg::planeFromAngles(double azimuth, double elevation, double offset, int dimX,
                                    int dimY, int dimZ) {
    const double a = azimuth / kDegrees, e = elevation / kDegrees;
    // The normal has length 1, which is what makes offset a distance in voxels. Azimuth 90 and
    // elevation 0 give (0, 1, 0) up to rounding.
    const double n[3] = {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
    double centre[3];
    centreOf(dimX, dimY, dimZ, centre);
    ClipPlane plane;
    plane.enabled = true;
    plane.nx = float(n[0]);
    plane.ny = float(n[1]);
    plane.nz = float(n[2]);
    // Points p of the plane satisfy n * p = d. With normal (0, 1, 0), sides of 5 and offset 1, d
    // is 2 + 1 = 3: the plane y = 3.
    plane.d = float(n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2] + offset);
    return plane;
}

void CCropDlg::anglesFromPlane(const ClipPlane& plane, int dimX, int dimY, int dimZ,
                               double& azimuth, double& elevation, double& offset) {
    const double nx = plane.nx, ny = plane.ny, nz = plane.nz;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    // Written as a negated test so that a NaN length is caught as well as zero.
    if (!(length > 0.0) || !std::isfinite(length) || !std::isfinite(double(plane.d))) {
        azimuth = elevation = offset = 0.0;
        return;
    }
    double centre[3];
    centreOf(dimX, dimY, dimZ, centre);
    azimuth = std::atan2(ny, nx) * kDegrees;
    // Rounding can push the quotient just past 1, where asin would return NaN.
    elevation = std::asin(std::clamp(nz / length, -1.0, 1.0)) * kDegrees;
    // Dividing by the length allows normals that are not of unit length: (0, 2, 0) with d = 6 and
    // centre 2 gives (6 - 4) / 2 = 1, the same plane as (0, 1, 0) with d = 3.
    offset = (double(plane.d) - (nx * centre[0] + ny * centre[1] + nz * centre[2])) / length;
}

int CCropDlg::maxOffset(int dimX, int dimY, int dimZ) {
    const double hx = 0.5 * std::max(dimX - 1, 0), hy = 0.5 * std::max(dimY - 1, 0),
                 hz = 0.5 * std::max(dimZ - 1, 0);
    // Half the diagonal between the outermost voxel centres: sides of 5 give the root of 12, about
    // 3.46, so 4. Rounding up lets the plane reach the farthest corner in any direction; without a
    // volume the result is 0.
    return int(std::ceil(std::sqrt(hx * hx + hy * hy + hz * hz)));
}

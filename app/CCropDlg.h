// The crop dialog ("Ansicht > Zuschneiden..."): a modeless window that cuts the volume for the
// ray caster. Per axis a "von" and a "bis" trackbar (voxel indices 0 to side - 1; "von" never
// passes "bis", moving one past the other pushes the other along), the clipping plane
// "Schnittebene" (azimuth and elevation of its normal in degrees, its offset from the volume's
// centre in voxels) and "Zurücksetzen". Every change goes to the ray caster at once, and the
// owner hears of it so that it can show a new picture.
#pragma once

#include <functional>

#include "CCheckableGroupBox.h"
#include "CDialog.h"
#include "CropRegion.h"

class CCropDlg : public CDialog {
public:
    explicit CCropDlg(QWidget* parentWindow = nullptr);
    ~CCropDlg() override;

    // Shows the dialog, building it the first time; a dialog already shown is raised and
    // activated. Closing it (close box, Escape) only hides it.
    void showDialog();
    // The sides of the loaded volume (0 without one): the trackbars' ranges follow them, and
    // the controls show the ray caster's box and plane. Without a volume every control is
    // disabled.
    void setVolumeSides(int dimX, int dimY, int dimZ);
    // Shows the ray caster's box and plane in the controls (after a settings file set them),
    // without changing them.
    void showCasterState();
    // Called after each change the dialog made to the ray caster's box or plane.
    void setChangeListener(std::function<void()> listener) { changeListener = std::move(listener); }

    bool OnInitDialog() override;
    void DoDataExchange() override;
    bool OnCommand(int id, int notifyCode, QWidget* control) override;
    void OnHScroll(int scrollCode, int position, CWnd* scrollBar) override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose() override;
    // "Zurücksetzen": the whole volume again and the plane off.
    void OnReset();
    // The title box of "Schnittebene" was clicked.
    void OnPlaneGroup();

    CCheckableGroupBox& getPlaneGroup() { return planeGroup; }

    // The plane whose normal has that azimuth (from +x towards +y) and elevation (towards +z),
    // in degrees, at offset voxels along the normal from the centre of a volume of these sides;
    // in voxel coordinates, enabled.
    static ClipPlane planeFromAngles(double azimuth, double elevation, double offset, int dimX,
                                     int dimY, int dimZ);
    // The angles and offset of a plane (the inverse of planeFromAngles); a plane without a
    // normal gives 0, 0, 0.
    static void anglesFromPlane(const ClipPlane& plane, int dimX, int dimY, int dimZ,
                                double& azimuth, double& elevation, double& offset);
    // The largest offset the "Abstand" trackbar offers: the distance from the centre to the
    // farthest voxel, rounded up.
    static int maxOffset(int dimX, int dimY, int dimZ);

private:
    // Trackbar position (the value while its thumb is dragged).
    int position(int id) const;
    void setPosition(int id, int value);
    // The six trackbars to the ray caster's box; true when the box changed.
    bool applyBox();
    // The plane's controls to the ray caster's plane; true when the plane changed.
    bool applyPlane();
    void showValues();
    void changed();

    int sides[3] = {0, 0, 0};
    CCheckableGroupBox planeGroup;
    std::function<void()> changeListener;
};

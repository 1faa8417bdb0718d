// A dialog with a sizing border whose controls follow anchors: the smallest size is the size
// the dialog was created with, no largest size is set, and a size grip sits in the bottom-right
// corner while the dialog is not maximised. Every size change places the anchored controls.
#pragma once

#include <QPointer>
#include <QSizeGrip>

#include "AnchorLayout.h"
#include "CDialog.h"

class CResizableDialog : public CDialog {
public:
    explicit CResizableDialog(DialogTemplate dialogTemplate, QWidget* parentWindow = nullptr);
    ~CResizableDialog() override;

    // Registers a control of the template by id; bottomRight NOANCHOR keeps its size.
    void addAnchor(int id, AnchorPoint topLeft, AnchorPoint bottomRight = NOANCHOR);
    // Places the anchored controls for the current client size.
    void arrangeLayout();
    const AnchorLayout& getLayout() const { return layout; }
    QSizeGrip* getSizeGrip() const { return sizeGrip.data(); }

    void OnSize(int type, int width, int height) override;

protected:
    void onFrameStateChanged() override;
    // The size grip comes with the sizing border, before OnInitDialog.
    void onControlsBuilt() override;

private:
    void placeSizeGrip();
    AnchorLayout layout;
    QPointer<QSizeGrip> sizeGrip;
};

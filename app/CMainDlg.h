// The main window: one modal, resizable dialog (template 102, menu 129) that owns the view
// window, the volume, the transfer-function editor and the four group boxes of the settings
// panel, opens volumes, drives the settings panel and the X/Y/Z keys, and turns mouse input over
// the editor into edits of the transfer function.
#pragma once

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QSize>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CCheckableGroupBox.h"
#include "COpenGLWnd.h"
#include "CResizableDialog.h"
#include "CTransferFunctionCtrl.h"
#include "PresetLibrary.h"
#include "RenderSettings.h"
#include "ProgressRelay.h"
#include "VolData.h"
#include "WinPoint.h"
#include "WinRect.h"

class CCropDlg;
class QAction;
class QMenu;

class CMainDlg : public CResizableDialog {
public:
    explicit CMainDlg(QWidget* parentWindow = nullptr);
    ~CMainDlg() override;

    // Opens a file as if the user had chosen it with the open command: from the load on, the
    // same steps (the start argument of the program).
    bool openFile(const std::string& path);

    // Read access for the program's tests.
    COpenGLWnd& getOpenGLWnd() { return openGLWnd; }
    VolData& getVolData() { return volData; }
    CTransferFunctionCtrl& getTransferFunctionCtrl() { return transferFunctionCtrl; }
    CCheckableGroupBox& getSlicesGroup() { return slicesGroup; }
    CCheckableGroupBox& getRenderingGroup() { return renderingGroup; }
    CCheckableGroupBox& getSettingsGroup() { return settingsGroup; }
    CCheckableGroupBox& getTransferGroup() { return transferGroup; }
    const ControlPoint* getSelectedPoint() const { return selectedPoint; }
    bool isSelectionStartPending() const { return selectionStartPending; }
    bool isZoomSelectionActive() const { return zoomSelectionActive; }
    bool isPointDragged() const { return pointDragged; }
    const QIcon& getIcon() const { return icon; }

    // Where the minimised window draws its icon in a client area of that size.
    static WinPoint iconPosition(const WinRect& client, QSize iconSize);

    // --- Start, layout, about box, exit
    void DoDataExchange() override;
    bool OnInitDialog() override;
    // The message map: every command of the menus, the buttons and the group titles.
    bool OnCommand(int id, int notifyCode, QWidget* control) override;
    void OnSysCommand(int id, long param) override;
    void OnPaint();
    const QIcon& OnQueryDragIcon() const { return icon; }
    void OnSize(int type, int width, int height) override;
    void OnFileExit();
    void OnClose() override;
    void updateInfoLabel();

    // --- Opening a volume
    void OnFileOpen();
    void initControlsAfterLoad();

    // --- Opening scans and folders, recent files, drops (CMainDlgOpen.cpp)
    // Adds "Ordner öffnen..." and "Zuletzt geöffnet" to the file menu and takes drops.
    void setupOpenCommands();
    // The commands above by id; false for any other id.
    bool OnOpenCommand(int id);
    void OnFileOpenFolder();
    // Opens entry index of the recent list; an entry that is gone leaves the list.
    void OnRecentFile(int index);
    // What was dropped onto the window: one local file or folder opens as the open command
    // would; anything else is refused with a message.
    void OnDropUrls(const QList<QUrl>& urls);
    // Rebuilds the recent list's menu from the stored list.
    void fillRecentMenu();
    QMenu* getRecentMenu() const { return recentMenu.data(); }

    // --- Settings panel and key filter
    bool PreTranslateMessage(const WinMsg& message) override;
    void OnHScroll(int scrollCode, int position, CWnd* scrollBar) override;
    void OnSlicesGroup();
    void OnRenderingGroup();
    void OnSliceXY();
    void OnSliceYZ();
    void OnSliceXZ();
    void OnHighQuality();
    void OnFirstHit();
    void OnMaxIntensity();
    void OnComposite();
    void OnTrilinearFilter();
    void OnUseLight();
    // A full-quality frame started (true) or ended (false): while it is cast, "High Quality"
    // reads "Abbrechen" and stops it, Escape stops it too, the panel and the open command are
    // locked, and slice keys and mouse input over the editor wait until the frame has ended.
    void OnFrameRunning(bool running);
    bool isFrameRunning() const { return openGLWnd.isFrameRunning(); }

    // --- Transfer-function interaction
    void OnMouseMove(unsigned flags, WinPoint point) override;
    void OnLButtonDown(unsigned flags, WinPoint point) override;
    void OnLButtonUp(unsigned flags, WinPoint point) override;
    void OnContextMenu(CWnd* window, WinPoint screenPoint) override;
    void OnResetView();
    void OnZoomOut();
    void OnChangeColour();
    void OnDeletePoint();

    // --- The crop dialog (CMainDlgCrop.cpp)
    // "Ansicht > Zuschneiden...": shows the crop dialog, made at the first call.
    void OnViewCrop();
    // The crop dialog changed the ray caster's box or plane: a new preview (or the slice with
    // the new outline).
    void OnCropChanged();
    // The crop dialog; null until it was first asked for.
    CCropDlg* getCropDlg() const { return cropDlg.get(); }

    // --- Keeping results: pictures, settings files, presets (CMainDlgFile.cpp)
    void OnSaveImage();
    void OnSaveSettings();
    void OnLoadSettings();
    void OnSavePreset();
    void OnPreset(int index);
    // The commands above by id; false for any other id.
    bool OnFileCommand(int id);
    // Fills the "Voreinstellungen" menu: the built-in presets, the user's own, the save item.
    void fillPresetsMenu();
    // What the controls, the editor and the ray caster hold now, as a settings file keeps it.
    RenderSettings currentSettings() const;
    // Puts settings into the controls, the editor and the ray caster, as the user would set
    // them, and asks for a preview. False, changing nothing, without a loaded volume.
    bool applySettings(const RenderSettings& settings, std::string& error);
    // The settings file and picture commands without their dialogs; false with the reason.
    bool saveSettingsTo(const std::string& path, std::string& error) const;
    bool loadSettingsFrom(const std::string& path, std::string& error);
    bool saveImageTo(const std::string& path, std::string& error) const;
    // The folder of the user's own presets.
    static std::string userPresetFolder();
    const std::vector<Preset>& getPresets() const { return presets; }

protected:
    // Paint events of the client area reach OnPaint first.
    bool onEvent(QEvent* event) override;

private:
    // Loads the file and, on success, puts the program onto the new volume (the open command
    // from the load on); the error box on failure.
    bool loadAndInit(const std::string& path);

    // Locks (true) or unlocks the panel and the open command for a running frame; an unlock
    // gives every control back the state it had before the lock.
    void lockForFrame(bool lock);
    // Runs the input that waited for the frame's end, in the order it came.
    void replayInputAfterFrame();
    // Ends a running frame at once (before the volume is replaced or the program ends) and
    // drops the input that waited for it.
    void stopFrameNow();
    // One step of a slice key: checks its radio button, shows its plane and moves its trackbar
    // by step (+1 or -1) when that stays inside the range.
    void stepSliceKey(unsigned virtualKey, int step);

    // Settings panel helpers (only the settings panel's file uses these).
    // Enables the trackbar of one slice plane, disables the other two and shows the slice that
    // its position selects on that axis (1 XY, 2 YZ, 3 XZ).
    void showSliceOf(int trackbarId, int axis);
    // Sets the slice (index, axis), rebuilds the slice texture and asks for a preview.
    void showSlice(int index, int axis);
    // The axis of the first checked slice radio button (1012, 1013, 1014), 0 when none is.
    int checkedSliceAxis() const;
    // The text of a combo box's selected list item; empty without a selection.
    std::string selectedItemText(int comboId) const;

    // A newly opened volume is seen whole: the full box, the plane off, the crop dialog's ranges
    // on its sides, and the crop command enabled.
    void resetCropForVolume();
    // The menu item "Zuschneiden..."; null without a menu bar.
    QAction* cropCommand() const;

    // Transfer-function helpers (only the transfer-function file uses these).
    // The editor's window rectangle in dialog client coordinates.
    WinRect editorRect() const;
    // Dialog client coordinates to the editor's client coordinates.
    WinPoint toEditor(WinPoint dialogPoint) const;

    QIcon icon;
    COpenGLWnd openGLWnd;
    VolData volData;
    bool selectionStartPending = true;
    bool zoomSelectionActive = false;
    ControlPoint* selectedPoint = nullptr;
    bool pointDragged = false;
    CCheckableGroupBox slicesGroup;
    CCheckableGroupBox renderingGroup;
    CCheckableGroupBox settingsGroup;
    CCheckableGroupBox transferGroup;
    CTransferFunctionCtrl transferFunctionCtrl;
    // The presets of the "Voreinstellungen" menu, in menu order.
    std::vector<Preset> presets;
    // "Zuletzt geöffnet" in the file menu, and what takes drops on the frame.
    QPointer<QMenu> recentMenu;
    std::unique_ptr<QObject> dropFilter;

    // The ray caster reports a full-quality frame from the frame's thread through these.
    std::unique_ptr<ProgressRelay> frameProgressBar;
    std::unique_ptr<ProgressRelay> frameProgressLabel;
    // What the lock for a running frame disabled, with the enabled state it had.
    std::vector<std::pair<QPointer<QWidget>, bool>> lockedControls;
    // Input that came while a frame was cast, run when it has ended.
    std::vector<std::function<void()>> inputDuringFrame;
    // The modeless crop dialog, made when it is first asked for.
    std::unique_ptr<CCropDlg> cropDlg;
};

// The main dialog: construction, data exchange, the dialog's set-up (layout, group boxes, start
// state of the panel, progress reporting, the about item, the icon, the view window), the
// message map, the about box, the minimised icon, the info label, the two exits and the open
// command. The settings panel and the editor interaction live in their own files.
#include "CMainDlg.h"

#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QFileInfo>
#include <QPainter>
#include <cstdio>

#include "CAboutDlg.h"
#include "CCropDlg.h"
#include "CFileDialog.h"
#include "CMenu.h"
#include "CProgressCtrl.h"
#include "CSliderCtrl.h"
#include "CComboBox.h"
#include "CStatic.h"
#include "DebugLog.h"
#include "MessageBox.h"
#include "RayCaster.h"
#include "RecentFiles.h"
#include "Resources.h"
#include "ScanOpening.h"
#include "TextureManager.h"
#include "WinDefs.h"

namespace {

const char* const kExitQuestion = "Wollen Sie wirklich beenden?";
const char* const kExitCaption = "Ende?";
const char* const kLoadError = "Ein Fehler ist beim Laden der Volumsdaten aufgetreten.";
const char* const kLoadErrorCaption = "Information";
const char* const kTitlePrefix = "Nebulith - ";

// The icon size the system draws a minimised window's icon at (SM_CXICON, SM_CYICON).
constexpr int kSystemIconSize = 32;

}  // namespace

CMainDlg::CMainDlg(QWidget* parentWindow)
    : CResizableDialog(loadDialogTemplate(IDD_MAIN_DIALOG), parentWindow) {
    icon = loadIconResource(IDR_MAINFRAME);
    selectionStartPending = true;
    zoomSelectionActive = false;
    selectedPoint = nullptr;
    pointDragged = false;
}

CMainDlg::~CMainDlg() {
    // The volume goes before the view window: a frame still cast must end first.
    openGLWnd.stopFrame();
    inputDuringFrame.clear();
}

void CMainDlg::DoDataExchange() {
    CResizableDialog::DoDataExchange();
    ddxControl(IDC_SLICES_GROUP, slicesGroup);
    ddxControl(IDC_RENDERING_GROUP, renderingGroup);
    ddxControl(IDC_SETTINGS_GROUP, settingsGroup);
    ddxControl(IDC_TRANSFER_GROUP, transferGroup);
    ddxControl(IDC_TRANSFER_EDITOR, static_cast<QWidget&>(transferFunctionCtrl));
}

bool CMainDlg::OnInitDialog() {
    CResizableDialog::OnInitDialog();

    // Anchors in percent of the client size: (x, y) for the top-left corner and, where the
    // control grows, for the bottom-right corner.
    addAnchor(IDOK, {100, 0});
    addAnchor(IDCANCEL, {100, 0});
    addAnchor(IDC_VIEW_PLACEHOLDER, {0, 0});
    addAnchor(IDC_TRANSFER_EDITOR, {0, 100});
    addAnchor(IDC_INFO_LABEL, {0, 100});
    addAnchor(IDC_TRANSFER_GROUP, {0, 100});
    for (int id : {IDC_RADIO_XY, IDC_SLIDER_XY, IDC_RADIO_YZ, IDC_SLIDER_YZ, IDC_RADIO_XZ,
                   IDC_SLIDER_XZ}) {
        addAnchor(id, {100, 50});
    }
    addAnchor(IDC_SLICES_GROUP, {100, 0}, {100, 50});
    // "High Quality" moves with the other controls of "Rendering", so that it stays inside the
    // group (whose enabling goes by geometry) and above "Hitvalue".
    addAnchor(IDC_HIGH_QUALITY, {100, 50});
    for (int id : {IDC_HIT_VALUE_LABEL, IDC_HIT_VALUE, IDC_STEP_SIZE_LABEL, IDC_STEP_SIZE,
                   IDC_IMAGE_SIZE_LABEL, IDC_IMAGE_SIZE, IDC_FIRST_HIT, IDC_MAX_INTENSITY,
                   IDC_COMPOSITE, IDC_TRILINEAR, IDC_USE_LIGHT, IDC_PROGRESS, IDC_PROGRESS_LABEL,
                   IDC_RENDERING_GROUP}) {
        addAnchor(id, {100, 50}, {100, 100});
    }
    addAnchor(IDC_SETTINGS_GROUP, {100, 0}, {100, 100});

    // Style 1: a hidden push button, so the transfer box never reports a checked title.
    transferGroup.createTitleBox(1);
    slicesGroup.createTitleBox(BS_AUTORADIOBUTTON);
    slicesGroup.setGroupNumber(0);
    slicesGroup.setTitleCheck(BST_CHECKED);
    renderingGroup.createTitleBox(BS_AUTORADIOBUTTON);
    renderingGroup.setGroupNumber(0);

    // Nothing of the panel or the editor can be operated before a volume is loaded.
    slicesGroup.enableWindow(false);
    renderingGroup.enableWindow(false);
    transferGroup.enableWindow(false);

    checkDlgButton(IDC_RADIO_XY, BST_CHECKED);
    checkDlgButton(IDC_FIRST_HIT, BST_CHECKED);

    if (auto* hitValue = getDlgItemAs<CSliderCtrl>(IDC_HIT_VALUE)) {
        hitValue->setRange(1, 4095, false);
        hitValue->setPos(2047);
    }
    if (auto* imageSize = getDlgItemAs<CComboBox>(IDC_IMAGE_SIZE)) imageSize->setCurSel(2);
    if (auto* stepSize = getDlgItemAs<CComboBox>(IDC_STEP_SIZE)) stepSize->setCurSel(4);

    getDlgItem(IDOK)->showWindow(SW_HIDE);
    getDlgItem(IDCANCEL)->showWindow(SW_HIDE);

    // Loading and full-quality ray casting report to the progress bar and its label.
    auto* progressBar = getDlgItemAs<CProgressCtrl>(IDC_PROGRESS);
    auto* progressLabel = getDlgItemAs<CStatic>(IDC_PROGRESS_LABEL);
    // A full-quality frame is cast on a thread of its own: its progress reaches the two
    // controls on this thread, row by row, in the order sent.
    frameProgressBar = std::make_unique<ProgressRelay>(progressBar, progressBar->getSafeHwnd());
    frameProgressLabel =
        std::make_unique<ProgressRelay>(progressLabel, progressLabel->getSafeHwnd());
    RayCaster::instance()->setProgressBar(frameProgressBar.get());
    RayCaster::instance()->setProgressLabel(frameProgressLabel.get());
    volData.setProgressBar(progressBar);
    volData.setProgressLabel(progressLabel);

    if (CMenu* systemMenu = getSystemMenu()) {
        const std::string about = loadStringResource(IDS_ABOUTBOX);
        if (!about.empty()) {
            systemMenu->appendMenu(MF_SEPARATOR, 0, "");
            systemMenu->appendMenu(MF_STRING, IDM_ABOUTBOX, about);
        }
    }

    fillPresetsMenu();
    // Nothing to crop before a volume is open.
    if (QAction* crop = cropCommand()) crop->setEnabled(false);
    setupOpenCommands();

    // The window's large and small icon.
    if (QDialog* frame = getFrame()) frame->setWindowIcon(icon);

    // The view window lies over the hidden placeholder and keeps that place and size.
    const WinRect placeholder = screenToClient(getDlgItem(IDC_VIEW_PLACEHOLDER)->getWindowRect());
    openGLWnd.create(placeholder, getSafeHwnd());
    openGLWnd.getViewRenderer().setFrameListener([this](bool running) { OnFrameRunning(running); });
    return true;
}

bool CMainDlg::OnCommand(int id, int notifyCode, QWidget* control) {
    // Menu items and button clicks both arrive with notification code 0.
    if (notifyCode == BN_CLICKED) {
        switch (id) {
            case ID_FILE_OPEN:
                OnFileOpen();
                return true;
            case ID_FILE_EXIT:
                OnFileExit();
                return true;
            case ID_VIEW_CROP:
                OnViewCrop();
                return true;
            case IDC_SLICES_GROUP:
                OnSlicesGroup();
                return true;
            case IDC_RENDERING_GROUP:
                OnRenderingGroup();
                return true;
            case IDC_RADIO_XY:
                OnSliceXY();
                return true;
            case IDC_RADIO_YZ:
                OnSliceYZ();
                return true;
            case IDC_RADIO_XZ:
                OnSliceXZ();
                return true;
            case ID_RESET_VIEW:
                OnResetView();
                return true;
            case ID_ZOOM_OUT:
                OnZoomOut();
                return true;
            case ID_CHANGE_COLOUR:
                OnChangeColour();
                return true;
            case ID_DELETE_POINT:
                OnDeletePoint();
                return true;
            case IDC_HIGH_QUALITY:
                OnHighQuality();
                return true;
            case IDC_FIRST_HIT:
                OnFirstHit();
                return true;
            case IDC_MAX_INTENSITY:
                OnMaxIntensity();
                return true;
            case IDC_COMPOSITE:
                OnComposite();
                return true;
            case IDC_TRILINEAR:
                OnTrilinearFilter();
                return true;
            case IDC_USE_LIGHT:
                OnUseLight();
                return true;
            default:
                break;
        }
    }
    if (notifyCode == BN_CLICKED && OnFileCommand(id)) return true;
    if (notifyCode == BN_CLICKED && OnOpenCommand(id)) return true;
    return CResizableDialog::OnCommand(id, notifyCode, control);
}

void CMainDlg::OnSysCommand(int id, long param) {
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(getFrame());
        about.doModal();
    } else {
        CResizableDialog::OnSysCommand(id, param);
    }
}

WinPoint CMainDlg::iconPosition(const WinRect& client, QSize iconSize) {
    // Integer division truncates toward zero, also for a client smaller than the icon.
    return WinPoint{(client.width() - iconSize.width() + 1) / 2,
                    (client.height() - iconSize.height() + 1) / 2};
}

bool CMainDlg::onEvent(QEvent* event) {
    if (event->type() == QEvent::Paint) OnPaint();
    return CResizableDialog::onEvent(event);
}

void CMainDlg::OnPaint() {
    QDialog* frame = getFrame();
    if (frame == nullptr || !frame->isMinimized()) return;  // the dialog's own painting
    QWidget* client = getSafeHwnd();
    QPainter painter(client);
    // The icon's background, then the icon centred in the client area.
    painter.fillRect(client->rect(), client->palette().window());
    const QSize size(kSystemIconSize, kSystemIconSize);
    const WinPoint at = iconPosition(getClientRect(), size);
    icon.paint(&painter, QRect(QPoint(at.x, at.y), size));
}

void CMainDlg::OnSize(int type, int width, int height) {
    CResizableDialog::OnSize(type, width, height);
}

void CMainDlg::OnFileExit() {
    openGLWnd.hideView();
    if (messageBox(getSafeHwnd(), kExitQuestion, kExitCaption, MB_ICONQUESTION | MB_YESNO) !=
        IDYES) {
        openGLWnd.showView();
        return;
    }
    stopFrameNow();
    TextureManager::destroyInstance();
    endDialog(IDOK);
}

void CMainDlg::OnClose() {
    openGLWnd.hideView();
    if (messageBox(getSafeHwnd(), kExitQuestion, kExitCaption, MB_ICONQUESTION | MB_YESNO) !=
        IDYES) {
        openGLWnd.showView();
        return;
    }
    stopFrameNow();
    TextureManager::destroyInstance();
    RayCaster::destroyInstance();
    CResizableDialog::OnClose();
    endDialog(IDCANCEL);
}

void CMainDlg::updateInfoLabel() {
    char text[100];
    const int start = transferFunctionCtrl.getRangeStart();
    const int end = transferFunctionCtrl.getRangeEnd();
    if (selectedPoint != nullptr) {
        std::snprintf(text, sizeof text, "Density (%d - %d)\nAlpha: %.02f\nDensity: %d", start,
                      end, static_cast<double>(selectedPoint->alpha), selectedPoint->density);
    } else {
        std::snprintf(text, sizeof text, "Density (%d - %d)\nAlpha: \nDensity: ", start, end);
    }
    getDlgItem(IDC_INFO_LABEL)->setWindowText(text);
}

void CMainDlg::OnFileOpen() {
    openGLWnd.hideView();
    CFileDialog dialog(true, "", "", OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                       scan_opening::kOpenFilter);
    scan_opening::narrowScanFilter(dialog.getQFileDialog());
    if (dialog.doModal() == IDOK) loadAndInit(dialog.getPathName());
    openGLWnd.showView();
}

bool CMainDlg::openFile(const std::string& path) {
    openGLWnd.hideView();
    const bool loaded = loadAndInit(path);
    openGLWnd.showView();
    return loaded;
}

bool CMainDlg::loadAndInit(const std::string& path) {
    // The loader says in its log why a load fails; the error box shows the same lines to the
    // user, who can act on them (a short file, bad dimensions, too little memory).
    std::string reason;
    DebugLogHandler previous;
    previous = setDebugLogHandler([&reason, &previous](const std::string& line) {
        if (!reason.empty()) reason += '\n';
        const size_t colon = line.find("]: ");
        reason += colon == std::string::npos ? line : line.substr(colon + 3);
        if (previous) {
            previous(line);
        } else {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    });
    // A frame still cast reads the volume that the load replaces.
    stopFrameNow();
    // Scans (DICOM, NIfTI, NRRD) are converted as tessaron-import converts them; their reason
    // for a refusal is the converter's one line.
    const bool scan = scan_opening::isScanPath(path);
    std::string scanReason;
    const bool loaded =
        scan ? scan_opening::loadScan(volData, path, getDlgItemAs<CProgressCtrl>(IDC_PROGRESS),
                                      getDlgItemAs<CStatic>(IDC_PROGRESS_LABEL), &scanReason)
             : volData.loadFile(path);
    setDebugLogHandler(previous);
    if (!scanReason.empty()) reason = scanReason;
    if (!loaded) {
        // The load's progress ends as every long operation's does, also when it fails.
        if (auto* label = getDlgItemAs<CStatic>(IDC_PROGRESS_LABEL)) {
            label->setLabelText("Progress");
        }
        if (auto* bar = getDlgItemAs<CProgressCtrl>(IDC_PROGRESS)) bar->setPosition(0);
        if (reason.empty()) {
            const QFileInfo file(QString::fromStdString(path));
            reason = !file.exists()      ? "Die Datei gibt es nicht: " + path
                     : !file.isReadable() ? "Die Datei ist nicht lesbar: " + path
                                          : "Die Datei konnte nicht geladen werden: " + path;
        }
        messageBox(getSafeHwnd(), kLoadError, kLoadErrorCaption, MB_OK | MB_ICONERROR, reason);
        return false;
    }
    transferFunctionCtrl.resetEditor();
    selectedPoint = nullptr;
    // The file's title: its name without folder and without the last extension (a scan's
    // without its format's extension, a folder's name).
    const std::string title =
        scan ? scan_opening::scanTitle(path)
             : QFileInfo(QString::fromStdString(path)).completeBaseName().toStdString();
    RecentFiles::add(QString::fromStdString(path));
    fillRecentMenu();
    setWindowText(kTitlePrefix + title);
    openGLWnd.getViewRenderer().setVolume(&volData);
    transferFunctionCtrl.setVolume(volData);
    openGLWnd.getViewRenderer().allocateSliceImages();
    resetCropForVolume();
    initControlsAfterLoad();
    // The "Rendering" box passes the state on to its title and disables what it governs.
    checkDlgButton(IDC_RENDERING_GROUP, BST_UNCHECKED);
    updateInfoLabel();
    return true;
}

void CMainDlg::initControlsAfterLoad() {
    slicesGroup.enableWindow(true);
    renderingGroup.enableWindow(true);
    transferGroup.enableWindow(true);
    slicesGroup.setTitleCheck(BST_CHECKED);

    const struct {
        int id;
        int maximum;
    } sliders[] = {{IDC_SLIDER_XY, volData.getDimZ()},
                   {IDC_SLIDER_YZ, volData.getDimX()},
                   {IDC_SLIDER_XZ, volData.getDimY()}};
    for (const auto& s : sliders) {
        auto* slider = getDlgItemAs<CSliderCtrl>(s.id);
        slider->setPos(0);
        slider->setRange(1, s.maximum, true);
    }
    getDlgItem(IDC_SLIDER_XY)->enableWindow(true);
    getDlgItem(IDC_SLIDER_YZ)->enableWindow(false);
    getDlgItem(IDC_SLIDER_XZ)->enableWindow(false);

    checkDlgButton(IDC_RADIO_XY, BST_CHECKED);
    checkDlgButton(IDC_RADIO_YZ, BST_UNCHECKED);
    checkDlgButton(IDC_RADIO_XZ, BST_UNCHECKED);

    openGLWnd.setSliceDisplayState();
    ViewRenderer& renderer = openGLWnd.getViewRenderer();
    renderer.setShowSlices(true);
    renderer.setRayCastEnabled(false);
    // Slice index = trackbar position - 1: position 1 of the XY trackbar is slice 0.
    renderer.setSlice(0, 1);
    renderer.updateSliceTexture();
    renderer.requestRedraw(false);
}

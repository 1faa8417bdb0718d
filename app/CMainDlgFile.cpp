// Keeping results: "Bild speichern..." writes what the view shows as PNG, "Einstellungen
// speichern..." / "Einstellungen laden..." write and read a settings file, and the
// "Voreinstellungen" menu applies the built-in presets and the user's own. A settings file is
// applied as the user would set the controls, so the next full-quality frame is the one
// tessaron-render makes from the same file.
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QStandardPaths>
#include <exception>

#include "AtomicFile.h"
#include "CComboBox.h"
#include "CCropDlg.h"
#include "CFileDialog.h"
#include "CMainDlg.h"
#include "CSliderCtrl.h"
#include "DebugLog.h"
#include "MessageBox.h"
#include "PngImage.h"
#include "RayCaster.h"
#include "Resources.h"
#include "SettingsFile.h"
#include "WinDefs.h"

namespace {

// Label and pattern alternate between single bars, and a double bar ends the list. The pattern
// after a label is what the dialog filters by.
const char* const kSettingsFilter = "Einstellungen (*.json)|*.json|Alle Dateien (*.*)|*.*||";
const char* const kImageFilter = "PNG-Bilder (*.png)|*.png||";
const char* const kErrorCaption = "Fehler";
const char* const kNoVolume = "Bitte zuerst eine Volumendatei öffnen.";
// fillPresetsMenu finds the menu by comparing this text, ampersand included. If the menu's title
// changes without it, the presets are no longer listed and no error appears.
const char* const kPresetMenu = "&Voreinstellungen";
// Marks the menu's preset entries, which fillPresetsMenu replaces.
const char* const kPresetProperty = "tessaronPreset";

}  // namespace

// True means the id belongs here, even if the user cancelled or the action failed: the handlers
// report their own errors. False leaves the id to the caller.
bool CMainDlg::OnFileCommand(int id) {
    switch (id) {
        case ID_FILE_SAVE_IMAGE:
            OnSaveImage();
            return true;
        case ID_FILE_SAVE_SETTINGS:
            OnSaveSettings();
            return true;
        case ID_FILE_LOAD_SETTINGS:
            OnLoadSettings();
            return true;
        case ID_PRESET_SAVE:
            OnSavePreset();
            return true;
        default:
            // The distance from the first id is the index into presets: ID_PRESET_FIRST + 3
            // applies presets[3]. An id in the range without a preset counts as handled, and
            // OnPreset ignores it.
            if (id >= ID_PRESET_FIRST && id <= ID_PRESET_LAST) {
                OnPreset(id - ID_PRESET_FIRST);
                return true;
            }
            return false;
    }
}

// Gathers the state from three places: the transfer function editor, the dialog's controls and the
// ray caster. The name stays unset; OnSavePreset fills it in.
RenderSettings CMainDlg::currentSettings() const {
    RenderSettings s;
    const CTransferFunctionCtrl& editor = transferFunctionCtrl;
    s.range = {editor.getRangeStart(), editor.getRangeEnd()};
    // Level 0 goes first, and applySettings hands the levels back in this same order.
    for (int level = 0; level < editor.getZoomLevel(); ++level) {
        s.zoomStack.push_back({editor.getZoomStart(level), editor.getZoomEnd(level)});
    }
    s.points.assign(editor.getPoints(), editor.getPoints() + editor.getPointCount());
    // The mode the radio buttons choose, as "High Quality" sends it.
    s.mode = isDlgButtonChecked(IDC_FIRST_HIT) != 0       ? 1
             : isDlgButtonChecked(IDC_MAX_INTENSITY) != 0 ? 2
                                                          : 3;
    const RayCaster* caster = RayCaster::instance();
    s.trilinear = caster->getTrilinear();
    s.light = caster->getLight();
    // The hit value the ray caster uses (the trackbar passes its value on when let go).
    s.hitValue = caster->getHitValue();
    // The cast is only for looking up the two combo boxes; they are read, not changed.
    auto* dialog = const_cast<CMainDlg*>(this);
    if (auto* step = dialog->getDlgItemAs<CComboBox>(IDC_STEP_SIZE)) {
        const int index = step->getCurSel();
        // A negative index means nothing is selected; the step size then keeps the default of
        // RenderSettings.
        if (index >= 0) s.stepSize = settings_lists::stepSizeValue(size_t(index));
    }
    if (auto* size = dialog->getDlgItemAs<CComboBox>(IDC_IMAGE_SIZE)) {
        const int index = size->getCurSel();
        // The index goes into the table unchecked, so the combo box must list the sizes in the
        // table's order and have no more entries than it.
        if (index >= 0) s.imageSize = settings_lists::kImageSizes[size_t(index)];
    }
    s.view = RenderSettings::viewBlock(caster->getViewMatrix());
    s.crop = caster->getCropBox();
    s.clip = caster->getClipPlane();
    return s;
}

// Sets the controls and runs their handlers, then gives the ray caster what has no handler here,
// and asks for one redraw at the end. The only failure is a missing volume, found before anything
// is changed.
bool CMainDlg::applySettings(const RenderSettings& s, std::string& error) {
    if (!volData.isLoaded()) {
        error = kNoVolume;
        return false;
    }
    // restoreState takes the zoom levels as two parallel arrays: the levels 100-900 and 200-600
    // become starts {100, 200} and ends {900, 600}.
    std::vector<int> starts, ends;
    for (const DensityRange& saved : s.zoomStack) {
        starts.push_back(saved.start);
        ends.push_back(saved.end);
    }
    transferFunctionCtrl.restoreState(s.range.start, s.range.end, starts.data(), ends.data(),
                                      int(s.zoomStack.size()), s.points.data(),
                                      int(s.points.size()));
    // A selection made among the former points means nothing after the restore, so it is dropped
    // before the label is updated.
    selectedPoint = nullptr;
    updateInfoLabel();

    // Any mode other than 2 or 3 falls to first hit, so an unexpected number still selects a valid
    // mode.
    if (s.mode == 2) {
        OnMaxIntensity();
    } else if (s.mode == 3) {
        OnComposite();
    } else {
        OnFirstHit();
    }
    // As with a click, the box gets its new state first and the handler runs after it; the same
    // holds for the light.
    checkDlgButton(IDC_TRILINEAR, s.trilinear ? BST_CHECKED : BST_UNCHECKED);
    OnTrilinearFilter();
    checkDlgButton(IDC_USE_LIGHT, s.light ? BST_CHECKED : BST_UNCHECKED);
    OnUseLight();
    RayCaster* caster = RayCaster::instance();
    // The trackbar stands one above the hit value: a hit value of 0 is position 1, 299 is position
    // 300. The caster gets the plain value directly, so it is set even if the control is not
    // found.
    if (auto* hitValue = getDlgItemAs<CSliderCtrl>(IDC_HIT_VALUE)) hitValue->setPos(s.hitValue + 1);
    caster->setHitValue(s.hitValue);
    if (auto* step = getDlgItemAs<CComboBox>(IDC_STEP_SIZE)) {
        step->setCurSel(settings_lists::stepSizeIndex(s.stepSize));
    }
    if (auto* size = getDlgItemAs<CComboBox>(IDC_IMAGE_SIZE)) {
        size->setCurSel(settings_lists::imageSizeIndex(s.imageSize));
    }
    // Settings without a view leave the user's view as it is. Crop box and clip plane have no such
    // flag and are always replaced, which is why OnPreset puts the current ones into the settings
    // beforehand.
    if (s.hasView) caster->setViewMatrix(s.viewMatrix());
    caster->setCropBox(s.crop);
    caster->setClipPlane(s.clip);
    // The crop dialog exists only after its command was first used; if it does, its controls must
    // follow the values just given to the caster.
    if (cropDlg) cropDlg->showCasterState();

    ViewRenderer& renderer = openGLWnd.getViewRenderer();
    // The slice texture is renewed before the redraw is requested, so that the slice display also
    // shows the new settings.
    renderer.updateSliceTexture();
    renderer.requestRedraw(false);
    return true;
}

// The whole text is built before the file is opened, and commit comes only after a complete write;
// a return before that leaves the file uncommitted.
bool CMainDlg::saveSettingsTo(const std::string& path, std::string& error) const {
    if (!volData.isLoaded()) {
        error = kNoVolume;
        return false;
    }
    const std::string text = SettingsFile::toText(currentSettings());
    AtomicFile file(path);
    if (!file.open(&error)) return false;
    // A short count, as on a full disk, brings no message of its own, so one is set here; open and
    // commit fill in error themselves.
    if (std::fwrite(text.data(), 1, text.size(), file.stream()) != text.size()) {
        error = "Schreibfehler";
        return false;
    }
    return file.commit(&error);
}

// The volume is checked first, so its absence is reported before any fault in the file.
// applySettings runs only after a successful read; a file that cannot be read leaves the controls
// untouched.
bool CMainDlg::loadSettingsFrom(const std::string& path, std::string& error) {
    if (!volData.isLoaded()) {
        error = kNoVolume;
        return false;
    }
    RenderSettings settings;
    return SettingsFile::read(path, settings, error) && applySettings(settings, error);
}

bool CMainDlg::saveImageTo(const std::string& path, std::string& error) const {
    if (!volData.isLoaded()) {
        error = kNoVolume;
        return false;
    }
    const ViewRenderer& renderer = const_cast<CMainDlg*>(this)->openGLWnd.getViewRenderer();
    PngImage picture;
    if (renderer.getRayCastEnabled()) {
        // The last cast frame at its own size: a full-quality frame at its chosen size, a
        // preview at 128 x 128.
        const RayCaster* caster = RayCaster::instance();
        // Before the first cast there is no image to convert, although the ray-cast display may
        // already be on.
        if (caster->getImage() == nullptr) {
            error = "Es ist noch kein Bild berechnet.";
            return false;
        }
        picture = PngImage::fromBottomUpRgba(caster->getImage(), caster->getImageWidth(),
                                             caster->getImageHeight(), 3);
    } else {
        // The slice at the volume's own resolution, coloured through the transfer table; its
        // row 0 is the top row, as the view shows it.
        const int axis = renderer.getSliceAxis(), index = renderer.getSliceIndex();
        // Axis 1 shows X across and Y down, axis 2 Y across and Z down, any other value X across
        // and Z down. A volume of 400 x 300 x 100 gives pictures of 400 x 300, 300 x 100 and 400 x
        // 100.
        const int w = axis == 2 ? volData.getDimY() : volData.getDimX();
        const int h = axis == 1 ? volData.getDimY() : volData.getDimZ();
        const TransferEntry* table = volData.getTransferTable();
        picture = PngImage(w, h, 3);
        for (int row = 0; row < h; ++row) {
            uint8_t* out = picture.row(row);
            for (int column = 0; column < w; ++column, out += 3) {
                // The slice index takes the place of the coordinate missing from the picture: Z
                // for axis 1, X for axis 2, otherwise Y. This choice must match the one for w and
                // h, or voxels outside the volume are asked for.
                const int density = axis == 1   ? volData.getVoxel(column, row, index)
                                    : axis == 2 ? volData.getVoxel(index, column, row)
                                                : volData.getVoxel(column, index, row);
                // Keeps the lookup inside the table's kDensityCount entries; a density outside
                // them becomes black.
                const bool inTable = density >= 0 && density < kDensityCount;
                out[0] = inTable ? uint8_t(table[density].red) : 0;
                out[1] = inTable ? uint8_t(table[density].green) : 0;
                out[2] = inTable ? uint8_t(table[density].blue) : 0;
            }
        }
    }
    return picture.write(path, &error);
}

// Only names the folder, which may not exist yet; OnSavePreset creates it before writing.
std::string CMainDlg::userPresetFolder() {
    return (QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
            QStringLiteral("/presets"))
        .toStdString();
}

// The view stays hidden until both the file dialog and a possible error box are closed; cancelling
// also ends at showView.
void CMainDlg::OnSaveImage() {
    openGLWnd.hideView();
    // The save dialog asks before it overwrites a file.
    CFileDialog dialog(false, "png", "", OFN_HIDEREADONLY, kImageFilter);
    if (dialog.doModal() == IDOK) {
        std::string error;
        if (!saveImageTo(dialog.getPathName(), error)) {
            messageBox(getSafeHwnd(), "Das Bild konnte nicht gespeichert werden:\n" + error,
                       kErrorCaption, MB_OK | MB_ICONERROR);
        }
    }
    openGLWnd.showView();
}

void CMainDlg::OnSaveSettings() {
    openGLWnd.hideView();
    CFileDialog dialog(false, "json", "", OFN_HIDEREADONLY, kSettingsFilter);
    if (dialog.doModal() == IDOK) {
        std::string error;
        if (!saveSettingsTo(dialog.getPathName(), error)) {
            messageBox(getSafeHwnd(),
                       "Die Einstellungen konnten nicht gespeichert werden:\n" + error,
                       kErrorCaption, MB_OK | MB_ICONERROR);
        }
    }
    openGLWnd.showView();
}

void CMainDlg::OnLoadSettings() {
    openGLWnd.hideView();
    // The dialog accepts only an existing file, but its content may still be unusable;
    // loadSettingsFrom then supplies the reason.
    CFileDialog dialog(true, "json", "", OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, kSettingsFilter);
    if (dialog.doModal() == IDOK) {
        std::string error;
        if (!loadSettingsFrom(dialog.getPathName(), error)) {
            messageBox(getSafeHwnd(), "Die Einstellungen wurden nicht geladen:\n" + error,
                       kErrorCaption, MB_OK | MB_ICONERROR);
        }
    }
    openGLWnd.showView();
}

void CMainDlg::OnPreset(int index) {
    if (index < 0 || size_t(index) >= presets.size()) return;
    std::string error;
    // The file is read again: the user may have changed it since the menu was filled.
    RenderSettings settings;
    // The result is kept and tested below; after a failed read the settings are discarded, so
    // filling in the crop meanwhile does no harm.
    const bool read = SettingsFile::read(presets[size_t(index)].path, settings, error);
    // A preset is a look, not a part of one volume: it keeps the user's crop, as it keeps the
    // view.
    settings.crop = RayCaster::instance()->getCropBox();
    settings.clip = RayCaster::instance()->getClipPlane();
    // The view is hidden only for the error box; a preset that applies leaves it on screen.
    if (!read || !applySettings(settings, error)) {
        openGLWnd.hideView();
        messageBox(getSafeHwnd(), "Die Voreinstellung wurde nicht angewendet:\n" + error,
                   kErrorCaption, MB_OK | MB_ICONERROR);
        openGLWnd.showView();
    }
}

// An empty error string means that all steps so far succeeded: it decides whether the file is
// written, and at the end whether a message appears.
void CMainDlg::OnSavePreset() {
    openGLWnd.hideView();
    if (!volData.isLoaded()) {
        messageBox(getSafeHwnd(), kNoVolume, kErrorCaption, MB_OK | MB_ICONERROR);
        openGLWnd.showView();
        return;
    }
    bool ok = false;
    const QString name =
        QInputDialog::getText(getFrame(), QStringLiteral("Als Voreinstellung speichern"),
                              QStringLiteral("Name der Voreinstellung:"), QLineEdit::Normal,
                              QString(), &ok)
            .trimmed();
    // Cancelling, or a name of blanks only, ends the command without a message.
    if (ok && !name.isEmpty()) {
        const std::string fileName = PresetLibrary::fileNameFor(name.toStdString());
        const std::string folder = userPresetFolder();
        std::string error;
        if (fileName.empty()) {
            error = "Der Name braucht mindestens einen Buchstaben oder eine Ziffer.";
        } else if (!QDir().mkpath(QString::fromStdString(folder))) {
            error = "Der Ordner '" + folder + "' kann nicht angelegt werden.";
        }
        const std::string path = folder + "/" + fileName;
        bool write = error.empty();
        // The question depends on the file, not the displayed name. Answering no clears write but
        // sets no error, so the command ends silently.
        if (write && QFileInfo::exists(QString::fromStdString(path))) {
            write = messageBox(getSafeHwnd(),
                               "Die Voreinstellung \"" + name.toStdString() +
                                   "\" gibt es schon. Ersetzen?",
                               "Voreinstellung", MB_ICONQUESTION | MB_YESNO) == IDYES;
        }
        if (write) {
            // A preset keeps the user's view and crop when it is applied: it carries neither.
            RenderSettings settings = currentSettings();
            // The menu shows this name, not the file name derived from it.
            settings.name = name.toStdString();
            settings.hasView = false;
            settings.crop = CropBox{};
            settings.clip = ClipPlane{};
            const std::string text = SettingsFile::toText(settings);
            AtomicFile file(path);
            if (!file.open(&error) ||
                std::fwrite(text.data(), 1, text.size(), file.stream()) != text.size() ||
                !file.commit(&error)) {
                // Only a short write gets here without a text.
                if (error.empty()) error = "Schreibfehler";
            }
            fillPresetsMenu();
        }
        if (!error.empty()) {
            messageBox(getSafeHwnd(), "Die Voreinstellung wurde nicht gespeichert:\n" + error,
                       kErrorCaption, MB_OK | MB_ICONERROR);
        }
    }
    openGLWnd.showView();
}

// Rebuilds presets and the menu entries together, because each entry's command id is a position in
// that vector. It can be called repeatedly: marked entries, separators included, are removed
// first.
void CMainDlg::fillPresetsMenu() {
    QMenuBar* bar = getMenuBar();
    if (bar == nullptr) return;
    QMenu* menu = nullptr;
    for (QAction* top : bar->actions()) {
        if (top->menu() != nullptr && top->text() == QLatin1String(kPresetMenu)) menu = top->menu();
    }
    if (menu == nullptr) return;
    // actions() returns a list of its own, so entries can be removed from the menu during the
    // loop.
    for (QAction* action : menu->actions()) {
        if (action->property(kPresetProperty).isValid()) {
            menu->removeAction(action);
            delete action;
        }
    }
    // The template's own item ("Als Voreinstellung speichern...") stays last.
    QAction* saveItem = menu->actions().isEmpty() ? nullptr : menu->actions().first();

    presets.clear();
    std::vector<std::string> errors;
    const std::string builtIn =
        PresetLibrary::builtInFolder(QCoreApplication::applicationFilePath().toStdString());
    std::vector<Preset> own = PresetLibrary::load(userPresetFolder(), &errors);
    if (!builtIn.empty()) presets = PresetLibrary::load(builtIn, &errors);
    // Built-in presets come first and the user's follow; this count is the boundary between them.
    const size_t builtInCount = presets.size();
    presets.insert(presets.end(), own.begin(), own.end());
    // A preset file that fails is only logged, and the others still appear.
    for (const std::string& e : errors) {
        debugLog("[Tessaron|CMainDlg|fillPresetsMenu]: Voreinstellung übergangen: " + e);
    }

    // Without a save item the pointer is null, and insertAction then appends at the end.
    auto addEntry = [&](QAction* action) {
        action->setProperty(kPresetProperty, true);
        menu->insertAction(saveItem, action);
    };
    // Entries stop where the id range ends; further presets stay in the vector but get no entry.
    for (size_t i = 0; i < presets.size() && i <= size_t(ID_PRESET_LAST - ID_PRESET_FIRST); ++i) {
        // With 3 built-in and 2 own presets the separator goes in at i = 3. Without own presets i
        // never reaches the count, so no stray line appears.
        if (i == builtInCount && builtInCount > 0) {
            auto* separator = new QAction(menu);
            separator->setSeparator(true);
            addEntry(separator);
        }
        auto* action = new QAction(QString::fromStdString(presets[i].settings.name), menu);
        const int id = ID_PRESET_FIRST + int(i);
        QObject::connect(action, &QAction::triggered, action, [this, id] {
            // An exception must not travel out through Qt's signal delivery, so it ends here in
            // the log.
            try {
                CWnd::sendCommand(getSafeHwnd(), id, 0, nullptr);
            } catch (const std::exception& e) {
                debugLog(std::string("[Tessaron|CMainDlg|OnPreset|Exception aufgetreten]: ") +
                         e.what());
            }
        });
        addEntry(action);
    }
    if (!presets.empty()) {
        auto* separator = new QAction(menu);
        separator->setSeparator(true);
        addEntry(separator);
    }
}

// The dialog templates, menus, string table and icon of the program.
#include "Resources.h"

#include <QtGlobal>

#include "WinDefs.h"

#ifndef TESSARON_VERSION
// Builds the program's dialogs, menus, string, icon and about text in code, looked up by numeric
// id. The load functions are the entry points; behind them, small helpers fill in one control each
// and three builders assemble whole dialogs from these. The main dialog fetches its menu through
// the same menu lookup that callers use, and the about box fetches its Qt line at run time.
// Templates are built anew on each call, so a caller may change its copy, and an id without an
// entry gives an empty result instead of an error.
#define TESSARON_VERSION "unknown"
#endif

namespace {

// Trackbar of the main dialog: tool tips, no ticks, thumb pointing both ways (the layer's
// trackbar has one look; the tool tip shows the position while the thumb is dragged).
DialogItem trackbar(int id, int x, int y, int w, int h) {
    // The braces fill the item by position: kind, id, text, x, y, width, height, style, a flag and
    // the list entries. A swap of two integers still compiles, so keep this order in every helper.
    return DialogItem{ControlKind::Trackbar, id, "", x, y, w, h,
                      TBS_TOOLTIPS | TBS_NOTICKS | TBS_BOTH | WS_TABSTOP, false, {}};
}

// Serves push buttons, radio buttons and check boxes alike; only the BS_ bits in style tell them
// apart, and the caller must also pass WS_TABSTOP or WS_GROUP where wanted.
DialogItem button(int id, const char* text, unsigned style, int x, int y, int w, int h) {
    return DialogItem{ControlKind::Button, id, text, x, y, w, h, style, false, {}};
}

DialogItem text(int id, const char* label, int x, int y, int w, int h) {
    return DialogItem{ControlKind::Static, id, label, x, y, w, h, SS_LEFT, false, {}};
}

// BS_GROUPBOX is added here, so callers pass only the extra bits, or 0 for a plain frame.
DialogItem groupBox(int id, const char* caption, unsigned style, int x, int y, int w, int h) {
    return DialogItem{ControlKind::GroupBox, id, caption, x, y, w, h, BS_GROUPBOX | style, false,
                      {}};
}

// By the Win32 convention h includes the dropped list, not just the closed box. That is why the
// step size box at y = 148 with height 50 reaches 198, past the image size box at 168.
DialogItem comboBox(int id, int x, int y, int w, int h, std::vector<std::string> items) {
    return DialogItem{ControlKind::ComboBox, id, "", x, y, w, h, WS_TABSTOP, false,
                      std::move(items)};
}

// BS_BITMAP, which the two checkable group boxes carry besides BS_GROUPBOX.
constexpr unsigned BS_BITMAP = 0x80;

DialogTemplate mainDialog() {
    DialogTemplate t;
    // The settings group ends at x = 426 + 156 = 582 and y = 6 + 354 = 360, which leaves margins
    // of 16 and 10 inside this size. A wider or taller group needs these numbers raised too.
    t.width = 598;
    t.height = 370;
    t.caption = "Tessaron - Nebulith";
    t.pointSize = 8;
    t.menu = loadMenuResource(IDR_MAIN_MENU);
    // The order of the items matters, not only their coordinates: in Win32 dialogs it sets the Tab
    // order, and a radio group runs from a WS_GROUP item up to the next one. XY opens the slice
    // group and First Hit the mode group, so a radio button moved across First Hit would change
    // groups.
    t.items = {
        DialogItem{ControlKind::Static, IDC_VIEW_PLACEHOLDER, "", 6, 6, 408, 246, SS_LEFT, true,
                   {}},
        groupBox(IDC_TRANSFER_GROUP, "Transfereinstellungen", 0, 12, 264, 402, 96),
        DialogItem{ControlKind::Static, IDC_TRANSFER_EDITOR, "", 18, 276, 288, 78,
                   SS_WHITERECT | WS_BORDER, false, {}},
        text(IDC_INFO_LABEL, "", 311, 281, 85, 66),
        groupBox(IDC_SETTINGS_GROUP, "Einstellungen", 0, 426, 6, 156, 354),
        groupBox(IDC_SLICES_GROUP, "Slices", WS_TABSTOP | BS_BITMAP, 432, 18, 144, 66),
        button(IDC_RADIO_XY, "XY", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 438, 30, 24, 12),
        trackbar(IDC_SLIDER_XY, 462, 30, 108, 12),
        button(IDC_RADIO_YZ, "YZ", BS_AUTORADIOBUTTON, 438, 48, 24, 12),
        trackbar(IDC_SLIDER_YZ, 462, 48, 108, 12),
        button(IDC_RADIO_XZ, "XZ", BS_AUTORADIOBUTTON, 438, 66, 24, 12),
        trackbar(IDC_SLIDER_XZ, 462, 66, 108, 12),
        groupBox(IDC_RENDERING_GROUP, "Rendering", WS_TABSTOP | BS_BITMAP, 432, 90, 144, 264),
        button(IDC_HIGH_QUALITY, "High Quality", BS_PUSHBUTTON | WS_TABSTOP, 438, 110, 133, 16),
        text(IDC_HIT_VALUE_LABEL, "Hitvalue", 438, 132, 36, 12),
        trackbar(IDC_HIT_VALUE, 474, 132, 95, 12),
        button(IDC_FIRST_HIT, "First Hit", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 438, 204,
               127, 12),
        button(IDC_MAX_INTENSITY, "Max Intensity", BS_AUTORADIOBUTTON, 438, 222, 126, 14),
        button(IDC_COMPOSITE, "Composite", BS_AUTORADIOBUTTON, 438, 241, 126, 18),
        button(IDC_TRILINEAR, "Trilinear Filter", BS_AUTOCHECKBOX | WS_TABSTOP, 438, 258, 126,
               18),
        button(IDCANCEL, "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 534, 342, 50, 16),
        button(IDOK, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 426, 342, 50, 16),
        button(IDC_USE_LIGHT, "Use Light", BS_AUTOCHECKBOX | WS_TABSTOP, 438, 276, 125, 13),
        text(IDC_STEP_SIZE_LABEL, "Step Size", 438, 150, 36, 12),
        text(IDC_IMAGE_SIZE_LABEL, "Img Size", 438, 168, 30, 12),
        comboBox(IDC_STEP_SIZE, 480, 148, 84, 50, {"0.01", "0.25", "0.50", "0.75", "1.0", "8.0"}),
        comboBox(IDC_IMAGE_SIZE, 480, 168, 84, 48, {"64", "128", "256", "512", "1024", "2048"}),
        DialogItem{ControlKind::ProgressBar, IDC_PROGRESS, "", 437, 324, 131, 14, WS_BORDER, false,
                   {}},
        text(IDC_PROGRESS_LABEL, "Progress", 440, 310, 127, 10),
    };
    return t;
}

// The crop dialog: per axis a "von" and a "bis" trackbar with its position beside it, the
// clipping plane's group with its two angles and its offset, and the reset button.
DialogTemplate cropDialog() {
    DialogTemplate t;
    t.width = 214;
    t.height = 198;
    t.caption = "Zuschneiden";
    t.pointSize = 8;
    // One row per bound. The two rows of an axis are 14 apart and the next axis starts 18 further
    // down (8, 22, then 40), which sets the pairs apart visually.
    const struct {
        const char* label;
        int trackbar;
        int value;
        int y;
    } bounds[] = {{"X von", IDC_CROP_X_FROM, IDC_CROP_X_FROM_VALUE, 8},
                  {"X bis", IDC_CROP_X_TO, IDC_CROP_X_TO_VALUE, 22},
                  {"Y von", IDC_CROP_Y_FROM, IDC_CROP_Y_FROM_VALUE, 40},
                  {"Y bis", IDC_CROP_Y_TO, IDC_CROP_Y_TO_VALUE, 54},
                  {"Z von", IDC_CROP_Z_FROM, IDC_CROP_Z_FROM_VALUE, 72},
                  {"Z bis", IDC_CROP_Z_TO, IDC_CROP_Z_TO_VALUE, 86}};
    // Each row adds label, trackbar and value in that order. The texts are 8 high and sit 2 lower
    // than the 12 high trackbar, which centres them: for "X von" the trackbar covers y 8 to 20 and
    // the texts 10 to 18. Labels share IDC_STATIC and cannot be told apart by id; the value texts
    // have ids of their own and start as "0".
    for (const auto& b : bounds) {
        t.items.push_back(text(IDC_STATIC, b.label, 10, b.y + 2, 32, 8));
        t.items.push_back(trackbar(b.trackbar, 44, b.y, 130, 12));
        t.items.push_back(text(b.value, "0", 178, b.y + 2, 28, 8));
    }
    // The frame spans y = 106 to 172, and the last plane row ends at 152 + 12 = 164. A fourth row
    // at the same spacing of 16 would need a taller frame, a lower reset button and a taller
    // dialog.
    t.items.push_back(groupBox(IDC_CROP_PLANE_GROUP, "Schnittebene", WS_TABSTOP, 6, 106, 202, 66));
    const struct {
        const char* label;
        int trackbar;
        int value;
        int y;
    } plane[] = {{"Azimut", IDC_CROP_AZIMUTH, IDC_CROP_AZIMUTH_VALUE, 120},
                 {"Elevation", IDC_CROP_ELEVATION, IDC_CROP_ELEVATION_VALUE, 136},
                 {"Abstand", IDC_CROP_OFFSET, IDC_CROP_OFFSET_VALUE, 152}};
    for (const auto& p : plane) {
        t.items.push_back(text(IDC_STATIC, p.label, 12, p.y + 2, 32, 8));
        t.items.push_back(trackbar(p.trackbar, 46, p.y, 124, 12));
        t.items.push_back(text(p.value, "0", 174, p.y + 2, 30, 8));
    }
    t.items.push_back(
        button(IDC_CROP_RESET, "Zurücksetzen", BS_PUSHBUTTON | WS_TABSTOP, 142, 178, 66, 14));
    return t;
}

DialogTemplate aboutBox() {
    DialogTemplate t;
    t.width = 235;
    t.height = 55;
    t.caption = "Info über Tessaron";
    t.pointSize = 8;
    // The version text is joined by the preprocessor's neighbouring literals, so TESSARON_VERSION
    // must be defined as a quoted string; a bare number would not compile.
    t.items = {
        DialogItem{ControlKind::Icon, IDC_STATIC, "", 11, 17, 21, 20, 0, false, {}},
        text(IDC_STATIC, "Tessaron Version " TESSARON_VERSION, 40, 10, 119, 8),
        text(IDC_STATIC, "", 40, 25, 119, 8),
        button(IDOK, "OK", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 178, 7, 50, 16),
    };
    // Index 2 is the blank text below the version line (icon 0, version 1). An item inserted
    // before it shifts the index, and the Qt line would then overwrite the wrong control.
    t.items[2].text = aboutVersionLine();
    return t;
}

}  // namespace

DialogTemplate loadDialogTemplate(int id) {
    switch (id) {
        case IDD_ABOUTBOX:
            return aboutBox();
        case IDD_MAIN_DIALOG:
            return mainDialog();
        case IDD_CROP_DIALOG:
            return cropDialog();
        default:
            return {};
    }
}

// Entries are filled by position: text, command id, separator flag, children. Headings and
// separators carry id 0 because they trigger no command, and an ampersand marks the letter that
// follows it as the keyboard mnemonic.
MenuTemplate loadMenuResource(int id) {
    switch (id) {
        case IDR_MAIN_MENU:
            return {MenuItem{"&Datei",
                             0,
                             false,
                             {MenuItem{"&Öffnen...", ID_FILE_OPEN, false, {}},
                              MenuItem{"", 0, true, {}},
                              MenuItem{"Bild speichern...", ID_FILE_SAVE_IMAGE, false, {}},
                              MenuItem{"Einstellungen speichern...", ID_FILE_SAVE_SETTINGS, false, {}},
                              MenuItem{"Einstellungen laden...", ID_FILE_LOAD_SETTINGS, false, {}},
                              MenuItem{"", 0, true, {}},
                              MenuItem{"&Beenden...", ID_FILE_EXIT, false, {}}}},
                    MenuItem{"&Ansicht", 0, false, {MenuItem{"&Zuschneiden...", ID_VIEW_CROP, false, {}}}},
                    MenuItem{"&Voreinstellungen",
                             0,
                             false,
                             {MenuItem{"Als Voreinstellung speichern...", ID_PRESET_SAVE, false, {}}}}};
        // A popup is wrapped in a single top entry; the commands to show are that entry's
        // children, not the returned list itself.
        case IDR_POPUP_NORMAL:
            return {MenuItem{"IDC_POPUP_NORMAL",
                             0,
                             false,
                             {MenuItem{"Reset View", ID_RESET_VIEW, false, {}},
                              MenuItem{"Zoom out", ID_ZOOM_OUT, false, {}}}}};
        // Repeats the two view commands with the same ids as the normal popup, so one handler can
        // serve both menus, and adds the colour and delete commands.
        case IDR_POPUP_ADDITIONAL:
            return {MenuItem{"IDC_POPUP_ADDITIONAL",
                             0,
                             false,
                             {MenuItem{"Reset View", ID_RESET_VIEW, false, {}},
                              MenuItem{"Zoom out", ID_ZOOM_OUT, false, {}},
                              MenuItem{"Farbe ändern...", ID_CHANGE_COLOUR, false, {}},
                              MenuItem{"Löschen", ID_DELETE_POINT, false, {}}}}};
        default:
            return {};
    }
}

std::string loadStringResource(int id) {
    return id == IDS_ABOUTBOX ? std::string("&Info über Tessaron...") : std::string();
}

// Q_INIT_RESOURCE declares a function at global scope, so this function must stay outside any
// namespace.
QIcon loadIconResource(int id) {
    if (id != IDR_MAINFRAME) return {};
    // The icon's pictures are compiled into the program (icons.qrc).
    Q_INIT_RESOURCE(icons);
    QIcon icon;
    // Each size has its own picture, for example :/icons/tessaron-16.png, and QIcon picks the best
    // match for the size asked for. A new size needs both a number here and a picture of that name
    // in icons.qrc.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/tessaron-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

// qVersion() reports the Qt library loaded at run time, which can differ from the one the program
// was built against.
std::string aboutVersionLine() {
    return std::string("Qt ") + qVersion();
}

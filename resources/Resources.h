// The program's resources as data: dialog templates 100 (about box) and 102 (main dialog), menus
// 129 (menu bar), 134 and 135 (the editor's context menus), string 101 and icon 128, with the
// ids of the controls and commands they carry.
#pragma once

#include <QIcon>
#include <string>

#include "DialogTemplate.h"
#include "MenuItem.h"

// Resources.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDD_MAIN_DIALOG = 102;
constexpr int IDD_CROP_DIALOG = 103;
constexpr int IDR_MAINFRAME = 128;
constexpr int IDR_MAIN_MENU = 129;
constexpr int IDR_POPUP_NORMAL = 134;
constexpr int IDR_POPUP_ADDITIONAL = 135;

// Controls of the main dialog.
constexpr int IDC_VIEW_PLACEHOLDER = 1000;
constexpr int IDC_TRANSFER_GROUP = 1002;
constexpr int IDC_TRANSFER_EDITOR = 1004;
constexpr int IDC_SLICES_GROUP = 1005;
constexpr int IDC_SLIDER_XY = 1006;
constexpr int IDC_SLIDER_YZ = 1010;
constexpr int IDC_SLIDER_XZ = 1011;
constexpr int IDC_RADIO_XY = 1012;
constexpr int IDC_RADIO_YZ = 1013;
constexpr int IDC_RADIO_XZ = 1014;
constexpr int IDC_RENDERING_GROUP = 1015;
constexpr int IDC_SETTINGS_GROUP = 1016;
constexpr int IDC_INFO_LABEL = 1017;
constexpr int IDC_HIGH_QUALITY = 1022;
constexpr int IDC_FIRST_HIT = 1023;
constexpr int IDC_HIT_VALUE = 1024;
constexpr int IDC_MAX_INTENSITY = 1025;
constexpr int IDC_COMPOSITE = 1026;
constexpr int IDC_TRILINEAR = 1027;
constexpr int IDC_USE_LIGHT = 1028;
constexpr int IDC_STEP_SIZE_LABEL = 1032;
constexpr int IDC_IMAGE_SIZE_LABEL = 1033;
constexpr int IDC_HIT_VALUE_LABEL = 1034;
constexpr int IDC_STEP_SIZE = 1035;
constexpr int IDC_IMAGE_SIZE = 1036;
constexpr int IDC_PROGRESS = 1037;
constexpr int IDC_PROGRESS_LABEL = 1039;
// Controls of the crop dialog: the "von" and "bis" trackbars of x, y and z in that order, each
// with the label that shows its position; the plane's group, its trackbars and their labels.
constexpr int IDC_CROP_X_FROM = 1101;
constexpr int IDC_CROP_X_TO = 1102;
constexpr int IDC_CROP_Y_FROM = 1103;
constexpr int IDC_CROP_Y_TO = 1104;
constexpr int IDC_CROP_Z_FROM = 1105;
constexpr int IDC_CROP_Z_TO = 1106;
constexpr int IDC_CROP_X_FROM_VALUE = 1111;
constexpr int IDC_CROP_X_TO_VALUE = 1112;
constexpr int IDC_CROP_Y_FROM_VALUE = 1113;
constexpr int IDC_CROP_Y_TO_VALUE = 1114;
constexpr int IDC_CROP_Z_FROM_VALUE = 1115;
constexpr int IDC_CROP_Z_TO_VALUE = 1116;
constexpr int IDC_CROP_PLANE_GROUP = 1120;
constexpr int IDC_CROP_AZIMUTH = 1121;
constexpr int IDC_CROP_ELEVATION = 1122;
constexpr int IDC_CROP_OFFSET = 1123;
constexpr int IDC_CROP_AZIMUTH_VALUE = 1124;
constexpr int IDC_CROP_ELEVATION_VALUE = 1125;
constexpr int IDC_CROP_OFFSET_VALUE = 1126;
constexpr int IDC_CROP_RESET = 1130;
// A static control that nothing refers to.
constexpr int IDC_STATIC = -1;

// Commands of the menus.
constexpr int IDM_ABOUTBOX = 0x0010;
constexpr int ID_FILE_EXIT = 32773;
constexpr int ID_FILE_OPEN = 32774;
constexpr int ID_CHANGE_COLOUR = 32781;
constexpr int ID_DELETE_POINT = 32782;
constexpr int ID_ZOOM_OUT = 32783;
constexpr int ID_RESET_VIEW = 32785;
// The commands that keep results (settings files, pictures, presets); the presets menu's own
// entries take the ids from ID_PRESET_FIRST on, one per preset.
constexpr int ID_FILE_SAVE_IMAGE = 32790;
constexpr int ID_FILE_SAVE_SETTINGS = 32791;
constexpr int ID_FILE_LOAD_SETTINGS = 32792;
constexpr int ID_PRESET_SAVE = 32793;
// "Ansicht > Zuschneiden...": the crop dialog.
constexpr int ID_VIEW_CROP = 32800;
constexpr int ID_PRESET_FIRST = 33000;
constexpr int ID_PRESET_LAST = 33999;

// The dialog template with that id (100, 102 or 103); an empty template for any other id.
DialogTemplate loadDialogTemplate(int id);
// The menu with that id (129, 134 or 135); an empty menu for any other id.
MenuTemplate loadMenuResource(int id);
// The string with that id (101); empty for any other id.
std::string loadStringResource(int id);
// The icon with that id (128, in sizes 16 to 256 pixels); a null icon for any other id.
QIcon loadIconResource(int id);
// The about box's second line: the Qt version the program runs on. The program's version is
// in the first line, from the build's one version (CMake's project version).
std::string aboutVersionLine();

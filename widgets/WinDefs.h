// The numeric values of the window-system constants that the dialog code passes around: button
// styles and states, notification and scroll codes, show commands, key and mouse flags, dialog
// results and the flags of the standard dialogs. Values follow the classic desktop API.
#pragma once

// Window styles of a dialog item.
constexpr unsigned WS_CHILD = 0x40000000u;
constexpr unsigned WS_VISIBLE = 0x10000000u;
constexpr unsigned WS_DISABLED = 0x08000000u;
constexpr unsigned WS_CLIPSIBLINGS = 0x04000000u;
constexpr unsigned WS_CLIPCHILDREN = 0x02000000u;
constexpr unsigned WS_BORDER = 0x00800000u;
constexpr unsigned WS_GROUP = 0x00020000u;
constexpr unsigned WS_TABSTOP = 0x00010000u;

// Button styles (the low byte of a button's style is its kind).
constexpr unsigned BS_PUSHBUTTON = 0x0;
constexpr unsigned BS_DEFPUSHBUTTON = 0x1;
constexpr unsigned BS_CHECKBOX = 0x2;
constexpr unsigned BS_AUTOCHECKBOX = 0x3;
constexpr unsigned BS_RADIOBUTTON = 0x4;
constexpr unsigned BS_3STATE = 0x5;
constexpr unsigned BS_AUTO3STATE = 0x6;
constexpr unsigned BS_GROUPBOX = 0x7;
constexpr unsigned BS_AUTORADIOBUTTON = 0x9;
constexpr unsigned BS_TYPEMASK = 0xF;

// Static styles.
constexpr unsigned SS_LEFT = 0x0;
constexpr unsigned SS_WHITERECT = 0x6;
constexpr unsigned SS_NOTIFY = 0x100;

// Trackbar styles.
constexpr unsigned TBS_BOTH = 0x8;
constexpr unsigned TBS_NOTICKS = 0x10;
constexpr unsigned TBS_TOOLTIPS = 0x100;

// Button check states.
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;
constexpr int BST_INDETERMINATE = 2;

// Notification code of a clicked button (high word of a command).
constexpr int BN_CLICKED = 0;

// Trackbar scroll codes.
constexpr int TB_LINEUP = 0;
constexpr int TB_LINEDOWN = 1;
constexpr int TB_PAGEUP = 2;
constexpr int TB_PAGEDOWN = 3;
constexpr int TB_THUMBPOSITION = 4;
constexpr int TB_THUMBTRACK = 5;
constexpr int TB_TOP = 6;
constexpr int TB_BOTTOM = 7;
constexpr int TB_ENDTRACK = 8;

// Show commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// Size types of a size notification.
constexpr int SIZE_RESTORED = 0;
constexpr int SIZE_MINIMIZED = 1;
constexpr int SIZE_MAXIMIZED = 2;

// Mouse key-state flags.
constexpr unsigned MK_LBUTTON = 0x1;
constexpr unsigned MK_RBUTTON = 0x2;
constexpr unsigned MK_SHIFT = 0x4;
constexpr unsigned MK_CONTROL = 0x8;
constexpr unsigned MK_MBUTTON = 0x10;

// Virtual keys that the dialogs look at. Letter keys are their upper-case character codes.
constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_ESCAPE = 0x1B;

// Messages that a pre-translation filter distinguishes.
constexpr unsigned WM_KEYDOWN = 0x0100;
constexpr unsigned WM_KEYUP = 0x0101;

// Dialog and message-box results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Message-box types.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;

// File-dialog flags.
constexpr unsigned OFN_HIDEREADONLY = 0x4;
constexpr unsigned OFN_FILEMUSTEXIST = 0x1000;

// Popup-menu flags.
constexpr unsigned TPM_LEFTALIGN = 0x0;
constexpr unsigned TPM_RIGHTBUTTON = 0x2;

// Menu item flags.
constexpr unsigned MF_STRING = 0x0;
constexpr unsigned MF_SEPARATOR = 0x800;

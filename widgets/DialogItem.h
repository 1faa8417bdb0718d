// One control of a dialog template: its kind, id, text, rectangle in dialog units and styles.
#pragma once

#include <string>
#include <vector>

enum class ControlKind {
    Static,       // text, frame or placeholder; mouse input goes to the parent without SS_NOTIFY
    Icon,         // an icon picture
    GroupBox,     // a frame with a caption
    Button,       // push, default push, auto check box or auto radio button (style's low byte)
    Trackbar,     // horizontal slider with thumb
    ComboBox,     // drop-down list with fixed items
    ProgressBar,  // progress indicator
};

struct DialogItem {
    ControlKind kind = ControlKind::Static;
    int id = 0;
    std::string text;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // Window and control styles (WinDefs.h); WS_VISIBLE and WS_CHILD are implied unless
    // `hidden` is set.
    unsigned style = 0;
    bool hidden = false;
    // The fixed items of a combo box, in order.
    std::vector<std::string> items;
};

// A dialog described as data: its size in dialog units, caption, font and controls in order.
#pragma once

#include <string>
#include <vector>

#include "DialogItem.h"
#include "MenuItem.h"

struct DialogTemplate {
    int width = 0;
    int height = 0;
    std::string caption;
    // Point size of the dialog font; the family is the desktop's default sans-serif font.
    int pointSize = 8;
    // The outer frame can be resized, minimised and maximised by the user.
    bool resizable = false;
    std::vector<DialogItem> items;
    // The menu bar; none when empty.
    MenuTemplate menu;
};

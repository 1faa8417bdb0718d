// One entry of a menu resource: a command with its id, a separator or a popup with entries.
#pragma once

#include <string>
#include <vector>

struct MenuItem {
    std::string text;  // with '&' before the mnemonic letter
    int id = 0;
    bool separator = false;
    std::vector<MenuItem> children;  // non-empty for a popup

    bool isPopup() const { return !children.empty(); }
};

// A menu resource: the entries of its bar (usually popups), in order.
using MenuTemplate = std::vector<MenuItem>;

// A point in pixels, in screen or client coordinates depending on where it came from.
#pragma once

struct WinPoint {
    int x = 0;
    int y = 0;

    bool operator==(const WinPoint&) const = default;
};

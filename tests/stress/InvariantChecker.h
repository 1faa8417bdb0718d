// The rules that hold after every piece of user input, checked on the dialog's public state:
// one display title checked once a volume is loaded (and the view renderer in that display),
// at most 30 editor points sorted by density with a range inside 0..4095, the info label
// matching the editor's range and a point that exists, the selected point a used slot or none,
// the slice index inside its axis, the title naming the last file loaded, the trackbar ranges
// fitting its dimensions, one radio button of each group checked, the ray caster's filter and
// light as their check boxes show, and the view window shown.
#pragma once

#include <string>
#include <vector>

#include "PublicState.h"

// What the driver knows independently of the dialog: the last file that loaded.
struct ExpectedVolume {
    bool loaded = false;
    std::string title;
    int dimX = 0;
    int dimY = 0;
    int dimZ = 0;
};

class InvariantChecker {
public:
    // strictLabel: the label must show exactly the selected point (or no point when none is
    // selected), not only some point that exists.
    static std::vector<std::string> check(const PublicState& state, const ExpectedVolume& expected,
                                          bool strictLabel);
    // The info label's text for a range and an optional point, as the dialog formats it.
    static std::string labelText(int start, int end, const PointState* point);
};

// The output name of an image sequence: a path with one printf-style integer conversion
// (%d, %5d or %03d; %% stands for a percent sign), filled with each frame's number.
#pragma once

#include <string>

class FramePattern {
public:
    // False, with the reason, unless the pattern holds exactly one such conversion.
    bool parse(const std::string& pattern, std::string& error);
    // The path of frame number index (0 or more).
    std::string path(int index) const;

private:
    std::string prefix;
    std::string suffix;
    int width = 0;
    bool zeroPad = false;
};

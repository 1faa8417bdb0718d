// Frame names from a pattern, formatted here rather than by printf, so that no text from the
// command line is ever used as a format string.
#include "FramePattern.h"

#include <cctype>

// Splits a pattern into the literal text before and after its one frame number, and later joins
// both around the formatted number. parse has to succeed before path is used, since path relies on
// the prefix, suffix, width and padding stored there.
bool FramePattern::parse(const std::string& pattern, std::string& error) {
    prefix.clear();
    suffix.clear();
    width = 0;
    zeroPad = false;
    int conversions = 0;
    std::string* out = &prefix;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            *out += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            *out += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool zero = false;
        if (j < pattern.size() && pattern[j] == '0') {
            zero = true;
            ++j;
        }
        int digits = 0, w = 0;
        // Two digits at most keep the width below 100; a third one fails the test for 'd'. In
        // "%03d" the 0 is already taken, so w becomes 3.
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) &&
               digits < 2) {
            w = w * 10 + (pattern[j] - '0');
            ++j;
            ++digits;
        }
        if (j >= pattern.size() || pattern[j] != 'd') {
            error = "'" + pattern + "': only %d, %Nd or %0Nd (N below 100) and %% may follow a %";
            return false;
        }
        if (++conversions > 1) break;
        width = w;
        zeroPad = zero;
        out = &suffix;
        // j stands on the 'd', and the loop's own increment steps past it.
        i = j;
    }
    if (conversions != 1) {
        error = "'" + pattern + "' must hold exactly one frame number such as %03d (e.g. " +
                "frame_%03d.png)";
        return false;
    }
    return true;
}

std::string FramePattern::path(int index) const {
    std::string number = std::to_string(index);
    // Width 3 turns 7 into "007" or "  7", while 1234 keeps its four digits.
    if (int(number.size()) < width) {
        number.insert(0, size_t(width) - number.size(), zeroPad ? '0' : ' ');
    }
    return prefix + number + suffix;
}

// Terminal progress bar for the headless renderer.
#include "TerminalProgress.h"

#include <algorithm>

TerminalProgress::~TerminalProgress() {
    finishLine();
}

void TerminalProgress::setLabelText(const std::string& text) {
    // "Progress" is the idle text every long operation restores when it ends.
    if (text == "Progress") {
        finishLine();
        return;
    }
    if (text != label) finishLine();
    label = text;
    shownPercent = -1;
}

void TerminalProgress::setRange(int minimum, int maximum) {
    rangeMinimum = minimum;
    rangeMaximum = maximum;
}

void TerminalProgress::setPosition(int position) {
    const long long span = std::max(1LL, (long long)rangeMaximum - rangeMinimum);
    const long long done = std::clamp((long long)position - rangeMinimum, 0LL, span);
    const int percent = int(done * 100 / span);
    // The final reset to the range's start is not progress going back.
    if (lineOpen && percent < shownPercent) return;
    if (percent != shownPercent) draw(percent);
}

void TerminalProgress::draw(int percent) {
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    std::fprintf(stream, "\r%-24s [%s%s] %3d%%", label.c_str(), std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, ' ').c_str(), percent);
    std::fflush(stream);
    shownPercent = percent;
    lineOpen = true;
}

void TerminalProgress::finishLine() {
    if (!lineOpen) return;
    std::fputc('\n', stream);
    std::fflush(stream);
    lineOpen = false;
    shownPercent = -1;
}

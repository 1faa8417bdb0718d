// One progress bar over the frames of an orbit.
#include "SequenceProgress.h"

#include <climits>

void SequenceProgress::finish() {
    if (!target) return;
    target->setPosition(0);
    target->setLabelText("Progress");
}

void SequenceProgress::setLabelText(const std::string& text) {
    if (!target || labelSent || text == "Progress") return;
    target->setLabelText(text == "Generating image..."
                             ? "Generating " + std::to_string(frames) + " frames..."
                             : text);
    labelSent = true;
}

void SequenceProgress::setRange(int minimum, int maximum) {
    if (!target || rowsPerFrame > 0) return;
    rangeMinimum = minimum;
    rowsPerFrame = (long long)maximum - minimum + 1;
    const long long last = rangeMinimum + rowsPerFrame * frames - 1;
    target->setRange(minimum, int(last > INT_MAX ? INT_MAX : last));
}

void SequenceProgress::setPosition(int position) {
    if (!target || rowsPerFrame <= 0) return;
    const long long overall = rowsPerFrame * frame + position;
    // Each frame ends by setting its bar back to the start: that is no step back.
    if (overall <= shown) return;
    shown = overall;
    target->setPosition(int(overall > INT_MAX ? INT_MAX : overall));
}

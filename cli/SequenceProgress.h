// One progress bar for a sequence of frames: each frame's rows report to this sink as a single
// frame would, and it moves one bar across all frames, forward only.
#pragma once

#include <string>

#include "ProgressSink.h"

class SequenceProgress : public ProgressSink {
public:
    // target may be null (nothing is shown).
    SequenceProgress(ProgressSink* target_, int frames_) : target(target_), frames(frames_) {}

    // The frame whose rows follow.
    void beginFrame(int index) { frame = index; }
    // After the last frame: the bar back to 0 and the label to "Progress", as a frame ends.
    void finish();

    // The first label of the sequence names the frame count; the "Progress" with which each
    // frame ends is held back until finish.
    void setLabelText(const std::string& text) override;
    // The first frame's range, times the frame count.
    void setRange(int minimum, int maximum) override;
    void setPosition(int position) override;

private:
    ProgressSink* target;
    int frames;
    int frame = 0;
    long long rowsPerFrame = 0;
    long long rangeMinimum = 0;
    long long shown = -1;
    bool labelSent = false;
};

// A progress bar on a terminal (standard error): the label and a percentage, redrawn in place
// whenever the shown value changes.
#pragma once

#include <cstdio>
#include <string>

#include "ProgressSink.h"

class TerminalProgress : public ProgressSink {
public:
    explicit TerminalProgress(FILE* stream_) : stream(stream_) {}
    ~TerminalProgress() override;

    void setLabelText(const std::string& text) override;
    void setRange(int minimum, int maximum) override;
    void setPosition(int position) override;

private:
    void draw(int percent);
    void finishLine();

    FILE* stream;
    std::string label;
    int rangeMinimum = 0;
    int rangeMaximum = 100;
    int shownPercent = -1;
    bool lineOpen = false;
};

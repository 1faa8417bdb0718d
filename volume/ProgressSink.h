// Where a long operation reports its progress: the main dialog's progress bar and its label.
// The dialog's controls implement it; tests record the calls.
#pragma once

#include <string>

class ProgressSink {
public:
    virtual ~ProgressSink() = default;

    // The label's text (SetWindowText of the label).
    virtual void setLabelText(const std::string& text) = 0;
    // The bar's range (PBM_SETRANGE: minimum in the low word, maximum in the high word).
    virtual void setRange(int minimum, int maximum) = 0;
    // The bar's position (PBM_SETPOS).
    virtual void setPosition(int position) = 0;
};

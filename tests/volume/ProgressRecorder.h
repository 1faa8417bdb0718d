// A ProgressSink that records every call in order, as readable event strings, with the thread
// that made it.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "ProgressSink.h"

class ProgressRecorder : public ProgressSink {
public:
    void setLabelText(const std::string& text) override;
    void setRange(int minimum, int maximum) override;
    void setPosition(int position) override;

    // "label:<text>", "range:<min>..<max>" and "pos:<position>", in call order.
    const std::vector<std::string>& events() const { return eventList; }
    // True when every call came from the thread that created the recorder.
    bool allCallsFromCreatingThread() const;
    void clear();

private:
    void record(std::string event);

    std::thread::id creator = std::this_thread::get_id();
    std::vector<std::string> eventList;
    std::vector<std::thread::id> callers;
};

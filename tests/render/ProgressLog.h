// A ProgressSink that records every call in order ("label:<text>", "range:<min>..<max>",
// "pos:<position>") with the calling thread, and can run a check at every position.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ProgressSink.h"

class ProgressLog : public ProgressSink {
public:
    void setLabelText(const std::string& text) override;
    void setRange(int minimum, int maximum) override;
    void setPosition(int position) override;

    const std::vector<std::string>& events() const { return eventList; }
    // True when every call came from the thread that created the log.
    bool allFromCreatingThread() const;

    // Called at every setPosition, before it is recorded.
    std::function<void(int position)> onPosition;

private:
    void record(std::string event);

    std::thread::id creator = std::this_thread::get_id();
    std::vector<std::string> eventList;
    std::vector<std::thread::id> callers;
};

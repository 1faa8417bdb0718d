// Recording progress sink for the tests.
#include "ProgressLog.h"

#include <algorithm>

// Turns each sink call into a text event and hands it to record, which stores it beside the
// calling thread's id, so eventList and callers stay equally long.
void ProgressLog::setLabelText(const std::string& text) {
    record("label:" + text);
}

void ProgressLog::setRange(int minimum, int maximum) {
    record("range:" + std::to_string(minimum) + ".." + std::to_string(maximum));
}

void ProgressLog::setPosition(int position) {
    if (onPosition) onPosition(position);
    record("pos:" + std::to_string(position));
}

// With nothing recorded yet, all_of over the empty list gives true.
bool ProgressLog::allFromCreatingThread() const {
    return std::all_of(callers.begin(), callers.end(),
                       [this](std::thread::id id) { return id == creator; });
}

void ProgressLog::record(std::string event) {
    eventList.push_back(std::move(event));
    callers.push_back(std::this_thread::get_id());
}

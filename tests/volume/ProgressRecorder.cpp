// Records progress calls; a lock keeps the record intact even if a faulty caller reports from
// several threads at once (the test then fails on the thread check, not on a torn vector).
#include "ProgressRecorder.h"

#include <mutex>

namespace {
std::mutex recordMutex;
}

void ProgressRecorder::setLabelText(const std::string& text) {
    record("label:" + text);
}

void ProgressRecorder::setRange(int minimum, int maximum) {
    record("range:" + std::to_string(minimum) + ".." + std::to_string(maximum));
}

void ProgressRecorder::setPosition(int position) {
    record("pos:" + std::to_string(position));
}

bool ProgressRecorder::allCallsFromCreatingThread() const {
    for (const std::thread::id& caller : callers) {
        if (caller != creator) return false;
    }
    return true;
}

void ProgressRecorder::clear() {
    std::lock_guard<std::mutex> lock(recordMutex);
    eventList.clear();
    callers.clear();
}

void ProgressRecorder::record(std::string event) {
    std::lock_guard<std::mutex> lock(recordMutex);
    eventList.push_back(std::move(event));
    callers.push_back(std::this_thread::get_id());
}

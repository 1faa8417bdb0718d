/*
 * One mutex covers both logging and handler replacement, so a swap waits for a running line.
 */
#include "DebugLog.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {

std::mutex logMutex;
DebugLogHandler logHandler;

}  // namespace

void debugLog(const std::string& line) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (logHandler) {
        // Runs under the lock, so the handler must not log itself.
        logHandler(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

DebugLogHandler setDebugLogHandler(DebugLogHandler handler) {
    std::lock_guard<std::mutex> lock(logMutex);
    return std::exchange(logHandler, std::move(handler));
}

// Captures the debug-log lines written while the object lives, then restores the previous
// handler.
#pragma once

#include <string>
#include <vector>

#include "DebugLog.h"

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const { return captured; }

private:
    std::vector<std::string> captured;
    DebugLogHandler previous;
};

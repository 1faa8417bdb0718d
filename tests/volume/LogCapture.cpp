// Debug-log capture for tests.
#include "LogCapture.h"

#include <utility>

// Installs a handler that appends to captured, which is declared first and so already constructed.
LogCapture::LogCapture()
    : previous(setDebugLogHandler([this](const std::string& line) { captured.push_back(line); })) {}

LogCapture::~LogCapture() {
    setDebugLogHandler(std::move(previous));
}

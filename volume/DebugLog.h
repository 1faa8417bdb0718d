// The debug log: one line per call, by default on standard error. Tests install a handler to
// capture the lines.
#pragma once

#include <functional>
#include <string>

using DebugLogHandler = std::function<void(const std::string& line)>;

// Writes one line (no trailing newline expected; the handler adds what its channel needs).
void debugLog(const std::string& line);

// Replaces the handler; an empty handler restores the default (standard error).
// Returns the previous handler.
DebugLogHandler setDebugLogHandler(DebugLogHandler handler);

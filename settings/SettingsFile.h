// The settings file: one small JSON document (schema in docs/settings.md) that the viewer
// writes and reads and tessaron-render applies. Reading checks every field and changes nothing
// on a refusal; the reason names the field.
#pragma once

#include <string>

#include "RenderSettings.h"

class SettingsFile {
public:
    static constexpr int kVersion = 1;
    static constexpr const char* kFormat = "tessaron-settings";
    // Larger files are refused before they are parsed: a settings file has a few kilobytes.
    static constexpr size_t kMaxFileBytes = 1 << 20;

    // The document for the settings, indented, ending with a line feed. Every float is written
    // so that reading gives back the same float.
    static std::string toText(const RenderSettings& settings);

    // Fills settings from the document. On false, settings is untouched and error holds the
    // reason (in the viewer's language, naming the field).
    static bool fromText(const std::string& text, RenderSettings& settings, std::string& error);

    // Reads the file at path and runs fromText; false with the reason when the file cannot be
    // read, is too large or is refused.
    static bool read(const std::string& path, RenderSettings& settings, std::string& error);
};

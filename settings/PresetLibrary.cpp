// Listing and naming preset files.
#include "PresetLibrary.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "SettingsFile.h"

namespace fs = std::filesystem;

// Finds the built-in presets' folder, loads a folder's preset files through SettingsFile::read,
// and turns a preset name into a file name. The functions share no state. File system queries
// report through an error_code instead of throwing, so load gives an empty list for an empty or
// unreadable folder path, including the empty string builtInFolder returns when it finds nothing.
std::string PresetLibrary::builtInFolder(const std::string& executablePath) {
    std::error_code ec;
    const fs::path installed =
        fs::path(executablePath).parent_path().parent_path() / "share" / "tessaron" / "presets";
    if (fs::is_directory(installed, ec)) return installed.string();
#ifdef TESSARON_SOURCE_PRESETS
    if (fs::is_directory(TESSARON_SOURCE_PRESETS, ec)) return TESSARON_SOURCE_PRESETS;
#endif
    return {};
}

std::vector<Preset> PresetLibrary::load(const std::string& folder,
                                        std::vector<std::string>* errors) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".json" && it->is_regular_file(ec))
            files.push_back(it->path());
    }
    // The directory iterator gives files in no defined order; sorting the paths keeps the preset
    // order the same from run to run.
    std::sort(files.begin(), files.end());
    std::vector<Preset> presets;
    for (const fs::path& file : files) {
        Preset preset;
        preset.path = file.string();
        std::string error;
        if (!SettingsFile::read(preset.path, preset.settings, error)) {
            if (errors) errors->push_back(file.filename().string() + ": " + error);
            continue;
        }
        if (preset.settings.name.empty()) preset.settings.name = file.stem().string();
        presets.push_back(std::move(preset));
    }
    return presets;
}

// "Äußere Haut!" gives "u-ere-Haut.json": leading signs add nothing, the two bytes of "ß" share
// one '-', and the trailing '-' is dropped. Different names can meet in one file name, as "A b"
// and "A-b" do.
std::string PresetLibrary::fileNameFor(const std::string& name) {
    std::string file;
    bool any = false;
    for (unsigned char c : name) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        any = any || plain;
        // Bytes of UTF-8 letters (umlauts) and every other sign become '-', runs of them one.
        if (plain) {
            file += char(c);
        } else if (!file.empty() && file.back() != '-') {
            file += '-';
        }
    }
    while (!file.empty() && file.back() == '-') file.pop_back();
    return any ? file + ".json" : std::string();
}

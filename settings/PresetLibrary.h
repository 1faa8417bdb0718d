// Where presets live: the built-in ones shipped as settings files under share/tessaron/presets
// and the user's own in a folder of the user's data, each file one preset.
#pragma once

#include <string>
#include <vector>

#include "RenderSettings.h"

struct Preset {
    std::string path;
    RenderSettings settings;  // its name is the menu text
};

class PresetLibrary {
public:
    // The folder of the built-in presets for a program at executablePath: the installed
    // share/tessaron/presets beside the program's bin/, or else the source tree's when the
    // program runs from its build folder; empty when neither exists.
    static std::string builtInFolder(const std::string& executablePath);

    // The presets in a folder (its *.json files, by file name), each with its name or, when it
    // has none, its file name without .json. Files that are refused are left out and their
    // reasons added to errors (when given). A missing folder has no presets.
    static std::vector<Preset> load(const std::string& folder,
                                    std::vector<std::string>* errors = nullptr);

    // A file name for a preset named name in a folder: the name's letters and digits, others
    // as '-', with ".json"; empty when the name has no letter or digit.
    static std::string fileNameFor(const std::string& name);
};

// The viewer's command line, parsed by hand: QCommandLineParser needs an application object for
// its help and exit handling, and QApplication needs a display.
#include "CommandLine.h"

#ifndef TESSARON_VERSION
#define TESSARON_VERSION "unknown"
#endif

std::string commandLineHelp() {
    return "Usage: tessaron [OPTIONS] [FILE_OR_FOLDER]\n"
           "Tessaron, a viewer for volume data (*.dat) and scans (DICOM, NIfTI, NRRD).\n"
           "\n"
           "Options:\n"
           "  -h, --help     Print this help and exit.\n"
           "  -v, --version  Print the version and exit.\n"
           "\n"
           "Arguments:\n"
           "  FILE_OR_FOLDER A volume file (*.dat), a scan (.nii, .nii.gz, .hdr, .nrrd, .nhdr,\n"
           "                 a DICOM file) or a folder of DICOM slices to open at start.\n";
}

namespace {

// Qt's own options, which QApplication takes out of the arguments (with one dash or two, some
// with a value as the next argument or after "="). The first pass lets them through.
struct QtOption {
    const char* name;
    bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"session", true},
    {"style", true},           {"stylesheet", true},
    {"display", true},         {"geometry", true},
    {"title", true},           {"name", true},
    {"visual", true},          {"reverse", false},
    {"widgetcount", false},    {"nograb", false},
    {"dograb", false},         {"sync", false},
};

// How many arguments a Qt option at argument takes (1 or 2), 0 when it is none.
int qtOptionLength(const std::string& argument) {
    std::string name = argument.substr(argument[1] == '-' ? 2 : 1);
    const size_t equals = name.find('=');
    const bool inlineValue = equals != std::string::npos;
    if (inlineValue) name.resize(equals);
    for (const QtOption& option : kQtOptions) {
        if (name == option.name) return option.takesValue && !inlineValue ? 2 : 1;
    }
    return 0;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments, bool withQtOptions,
                             std::FILE* out, std::FILE* err) {
    CommandLine result;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool option = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (!option) {
            files.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help" || argument == "-?") {
            std::fputs(commandLineHelp().c_str(), out);
            result.exitStatus = 0;
            return result;
        } else if (argument == "-v" || argument == "--version") {
            std::fprintf(out, "tessaron %s\n", TESSARON_VERSION);
            result.exitStatus = 0;
            return result;
        } else if (withQtOptions && qtOptionLength(argument) > 0) {
            i += size_t(qtOptionLength(argument) - 1);
        } else {
            std::fprintf(err, "tessaron: unknown option %s\n%s", argument.c_str(),
                         commandLineHelp().c_str());
            result.exitStatus = 2;
            return result;
        }
    }
    if (files.size() > 1) {
        std::fprintf(err, "tessaron: only one file can be opened at start\n%s",
                     commandLineHelp().c_str());
        result.exitStatus = 2;
        return result;
    }
    if (!files.empty()) result.file = files.front();
    return result;
}

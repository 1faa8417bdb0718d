// The viewer's command line, parsed by hand: QCommandLineParser needs an application object for
// its help and exit handling, and QApplication needs a display.
#include "CommandLine.h"

#ifndef TESSARON_VERSION
#define TESSARON_VERSION "unknown"
#endif

std::string commandLineHelp() {
    return "Usage: tessaron [OPTIONS] [FILE.dat]\n"
           "Tessaron, a viewer for volume data (*.dat).\n"
           "\n"
           "Options:\n"
           "  -h, --help     Print this help and exit.\n"
           "  -v, --version  Print the version and exit.\n"
           "\n"
           "Arguments:\n"
           "  FILE.dat       A volume file to open at start.\n";
}

CommandLine parseCommandLine(const std::vector<std::string>& arguments, bool allowUnknown,
                             std::FILE* out, std::FILE* err) {
    CommandLine result;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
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
        } else if (!allowUnknown) {
            std::fprintf(err, "tessaron: unknown option %s\n%s", argument.c_str(),
                         commandLineHelp().c_str());
            result.exitStatus = 2;
            return result;
        }
    }
    if (allowUnknown) return result;
    if (files.size() > 1) {
        std::fprintf(err, "tessaron: only one file can be opened at start\n%s",
                     commandLineHelp().c_str());
        result.exitStatus = 2;
        return result;
    }
    if (!files.empty()) result.file = files.front();
    return result;
}

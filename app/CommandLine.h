// The viewer's command line: tessaron [-h|--help] [-v|--version] [FILE.dat]. Help and version
// are answered before anything of the window system is touched, so they work without a display.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct CommandLine {
    // -1: start the program; otherwise end at once with this status (0 after help or version,
    // 2 after a usage error).
    int exitStatus = -1;
    // The file to open at start; empty for none.
    std::string file;
};

// Reads the arguments after the program's name. Help goes to out; usage errors, with the usage,
// to err. Qt's own options (-platform, -style, ...) are gone from the arguments by the time the
// second pass (allowUnknown false) runs; the first pass, before QApplication, only looks for help
// and version and lets everything else through.
CommandLine parseCommandLine(const std::vector<std::string>& arguments, bool allowUnknown,
                             std::FILE* out, std::FILE* err);

// The usage text of --help.
std::string commandLineHelp();

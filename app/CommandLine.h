// The viewer's command line: tessaron [-h|--help] [-v|--version] [FILE_OR_FOLDER]. Help and version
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

// Reads the arguments after the program's name. Help and version go to out; usage errors (an
// unknown option, more than one file), with the usage, to err. The first pass, before
// QApplication, lets Qt's own options (-platform, -style, ...) through (withQtOptions true);
// the second finds them gone.
CommandLine parseCommandLine(const std::vector<std::string>& arguments, bool withQtOptions,
                             std::FILE* out, std::FILE* err);

// The usage text of --help.
std::string commandLineHelp();

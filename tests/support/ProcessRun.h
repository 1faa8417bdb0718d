// Running one of the project's programs as a process in a test: its exit status and what it
// wrote to standard output and error. Both go to files, not a terminal, so no progress bar is
// drawn; standard input is empty.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace process_run {

struct ProcessResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The text as one word for the shell.
inline std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs `launcher program args...` (launcher is shell text, e.g. an mpirun command, or empty),
// keeping its output in two files in folder while it runs.
inline ProcessResult run(const std::string& launcher, const std::string& program,
                         const std::vector<std::string>& args, const std::string& folder) {
    std::string command = launcher.empty() ? quote(program) : launcher + " " + quote(program);
    for (const std::string& a : args) command += " " + quote(a);
    const std::string outPath = folder + "/stdout.txt", errPath = folder + "/stderr.txt";
    command += " >" + quote(outPath) + " 2>" + quote(errPath) + " </dev/null";
    ProcessResult result;
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}

}  // namespace process_run

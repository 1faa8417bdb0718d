// tessaron-phantom: writes the deterministic CT-like head-and-neck phantom as a *.dat volume.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "AtomicFile.h"
#include "Phantom.h"

int main(int argc, char** argv) {
    CLI::App app{
        "Writes a deterministic CT-like head-and-neck phantom as a Tessaron volume (*.dat)."};
    std::string output = "phantom.dat";
    std::vector<int> size{256, 256, 256};
    app.add_option("-o,--output", output, "Volume file to write")->capture_default_str();
    app.add_option("--size", size, "Dimensions X Y Z, each 1..32767")
        ->expected(3)
        ->check(CLI::Range(1, 32767))
        ->capture_default_str();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& e) {
        // One line, as the other tools report a bad argument.
        std::fprintf(stderr, "tessaron-phantom: %s (see --help)\n", e.what());
        return 2;
    }
    auto cannotWrite = [&](const std::string& reason) {
        std::fprintf(stderr, "tessaron-phantom: cannot write '%s': %s\n", output.c_str(),
                     reason.c_str());
        return 2;
    };
    try {
        // The output is created first, so an unwritable one is reported before the work; its
        // temporary file goes away on every way out, the signals that end the process included.
        AtomicFile file(output);
        std::string error;
        if (!file.open(&error)) return cannotWrite(error);
        const std::vector<unsigned char> bytes =
            volumeFileBytes(size[0], size[1], size[2], generatePhantom(size[0], size[1], size[2]));
        if (!file.write(bytes.data(), bytes.size(), &error) || !file.commit(&error)) {
            return cannotWrite(error);
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tessaron-phantom: not enough memory for %d x %d x %d voxels\n",
                     size[0], size[1], size[2]);
        return 2;
    }
    return 0;
}

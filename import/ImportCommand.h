// The converter's command: parses the arguments, reads the scan, resamples, maps the values
// onto 0..4095 and writes the .dat file through a temporary file.
#pragma once

#include <string>
#include <vector>

class ImportCommand {
public:
    // Exit status: 0 on success (also for --help), 2 with a one-line message on standard error
    // for bad arguments, unreadable or refused input, or an unwritable output.
    int run(int argc, char** argv);

private:
    int convert();

    std::string inputPath;
    std::string outputPath;
    std::string mapText;
    long long frame = 0;
    std::string seriesUid;
    bool isotropic = false;
    std::vector<long long> binFactors;
    bool allowSingleSlice = false;
    bool quiet = false;
};

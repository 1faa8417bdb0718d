// tessaron-render under mpirun with 2 and 3 ranks, run as a process: the PNG and the raw buffer
// are byte for byte those of the single-process program, --stats reports the ranks and their
// peak memory, and every failure (bad argument, missing, unreadable or truncated volume, a
// volume too thin for the ranks) ends all ranks with exit status 2 and one line.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Phantom.h"
#include "ProcessRun.h"

namespace fs = std::filesystem;

namespace {

using process_run::ProcessResult;
using process_run::quote;
using process_run::readFile;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// The value of "key: value" in --stats output, or "" when missing.
std::string statValue(const std::string& out, const std::string& key) {
    for (const std::string& line : lines(out)) {
        if (line.rfind(key + ": ", 0) == 0) return line.substr(key.size() + 2);
    }
    return "";
}

class DistRenderCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "tessaron-dist-cli-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // The demo phantom at a small size with odd dimensions.
        phantomPath = folder + "/head.dat";
        ASSERT_TRUE(writeVolumeFile(phantomPath, 45, 39, 31, generatePhantom(45, 39, 31)));
    }
    void TearDown() override { fs::remove_all(folder); }

    // ranks 0: the single-process program; otherwise mpirun with that many ranks. A run that
    // hangs is ended after five minutes (status 124). rankPrefix: shell words run before the
    // program on every rank, which end with the program's path as $0 and its arguments.
    ProcessResult run(int ranks, const std::vector<std::string>& args,
                      const std::string& rankPrefix = "") const {
        const std::string launcher =
            ranks > 0 ? "timeout 300 " + std::string(TESSARON_MPIRUN) + " -np " +
                            std::to_string(ranks) + " " + rankPrefix
                      : "timeout 300";
        return process_run::run(launcher, TESSARON_RENDER_BIN, args, folder);
    }

    // Files in the folder other than the volumes.
    std::vector<std::string> outputs() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() != ".dat" && !entry.is_fifo()) {
                names.push_back(entry.path().filename());
            }
        }
        return names;
    }

    std::string folder;
    std::string phantomPath;
};

struct CommandCase {
    const char* name;
    std::vector<std::string> options;
};

const std::vector<CommandCase>& commandCases() {
    static const std::vector<CommandCase> cases = {
        {"FirstHitTrilinearLightOblique",
         {"--mode", "first-hit", "--trilinear", "--light", "--hit-value", "1700", "--rotate",
          "1,0.3,0,0.8", "--size", "72"}},
        {"FirstHitNearestBack", {"--mode", "1", "--rotate", "0,1,0,3.1416", "--size", "64"}},
        {"MaxIntensityTrilinearSideAlpha",
         {"--mode", "max-intensity", "--trilinear", "--rotate", "0,1,0,1.5708", "--alpha",
          "--width", "70", "--height", "50"}},
        {"CompositeTrilinearLightPoints",
         {"--mode", "composite", "--trilinear", "--light", "--point", "900:0.05:ff8800", "--point",
          "1900:0.4:ff0000", "--point", "3000:0.8:ffffff", "--range", "500:4095", "--rotate",
          "0.3,1,0.2,2.2", "--step", "0.5", "--size", "64"}},
        // A box whose z faces lie inside slabs, and an oblique plane.
        {"CropAndClipCompositeTrilinear",
         {"--mode", "composite", "--trilinear", "--light", "--point", "900:0.05:ff8800", "--point",
          "1900:0.4:ff0000", "--point", "3000:0.8:ffffff", "--rotate", "0.3,1,0.2,2.2", "--crop",
          "4:40,3:35,5:27", "--clip", "0.3,-1,0.6,12", "--size", "64"}},
        {"CropFirstHitFromTheBack",
         {"--mode", "1", "--hit-value", "1700", "--rotate", "0,1,0,3.1416", "--crop",
          "10:44,0:38,9:21", "--size", "64"}},
        {"CompositeNearestFront",
         {"--mode", "3", "--point", "1000:0.1:00ff00", "--point", "3000:0.6:ffffff", "--size",
          "64"}},
    };
    return cases;
}

TEST_F(DistRenderCommandTest, ImagesAreTheSingleProcessBytesFor2And3Ranks) {
    for (const CommandCase& c : commandCases()) {
        std::vector<std::string> single = {
            phantomPath, "-o", folder + "/single.png", "--raw", folder + "/single.raw", "--quiet"};
        single.insert(single.end(), c.options.begin(), c.options.end());
        const ProcessResult reference = run(0, single);
        ASSERT_EQ(reference.status, 0) << c.name << ": " << reference.err;
        const std::string expectedPng = readFile(folder + "/single.png");
        const std::string expectedRaw = readFile(folder + "/single.raw");
        ASSERT_FALSE(expectedRaw.empty());
        // The picture is not empty: something to compare.
        size_t lit = 0;
        for (size_t p = 0; p + 3 < expectedRaw.size(); p += 4) {
            if (expectedRaw[p] != 0 || expectedRaw[p + 1] != 0 || expectedRaw[p + 2] != 0) ++lit;
        }
        EXPECT_GT(lit, expectedRaw.size() / 4 / 20) << c.name;

        for (int ranks : {2, 3}) {
            std::vector<std::string> args = {
                phantomPath, "-o",     folder + "/dist.png", "--raw", folder + "/dist.raw",
                "--quiet",   "--stats"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            const ProcessResult result = run(ranks, args);
            ASSERT_EQ(result.status, 0) << c.name << " with " << ranks << " ranks: " << result.err;
            EXPECT_EQ(result.err, "") << c.name;
            EXPECT_TRUE(readFile(folder + "/dist.raw") == expectedRaw)
                << c.name << " with " << ranks << " ranks: raw buffer differs";
            EXPECT_TRUE(readFile(folder + "/dist.png") == expectedPng)
                << c.name << " with " << ranks << " ranks: PNG differs";
            EXPECT_EQ(statValue(result.out, "ranks"), std::to_string(ranks));
            EXPECT_GT(std::stod("0" + statValue(result.out, "max_rank_peak_rss_mb")), 1.0);
            // The figures appear once, from rank 0.
            EXPECT_EQ(result.out.find("ranks: "), result.out.rfind("ranks: "));
        }
    }
}

TEST_F(DistRenderCommandTest, RankZeroAloneDrawsTheProgressBar) {
    const ProcessResult result =
        run(3, {phantomPath, "-o", folder + "/p.png", "--size", "96", "--mode", "2"});
    ASSERT_EQ(result.status, 0) << result.err;
    // One bar: redrawn in place with carriage returns, one line in all, ending at 100 %.
    const std::vector<std::string> errLines = lines(result.err);
    ASSERT_EQ(errLines.size(), 1u) << result.err;
    EXPECT_EQ(errLines[0].rfind("\rGenerating image...", 0), 0u) << errLines[0];
    EXPECT_NE(errLines[0].find("100%"), std::string::npos) << errLines[0];
    EXPECT_EQ(errLines[0].find("100%"), errLines[0].rfind("100%"));
}

TEST_F(DistRenderCommandTest, SingleProcessStatsReportOneRankAndItsPeakMemory) {
    const ProcessResult result =
        run(0, {phantomPath, "-o", folder + "/a.png", "--quiet", "--stats"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(statValue(result.out, "ranks"), "1");
    // The volume and its gradients alone take 14 bytes per voxel.
    const double volumeMb = 45.0 * 39 * 31 * 14 / 1048576.0;
    EXPECT_GT(std::stod("0" + statValue(result.out, "max_rank_peak_rss_mb")), volumeMb);
}

TEST_F(DistRenderCommandTest, EachRankHoldsAboutItsShareOfABiggerVolume) {
    // 256 x 256 x 150 voxels: 137 MB of samples and gradients in one process.
    const std::string big = folder + "/big.dat";
    ASSERT_TRUE(writeVolumeFile(big, 256, 256, 150, generatePhantom(256, 256, 150)));
    const std::vector<std::string> args = {big,      "-o", folder + "/b.png", "--quiet", "--stats",
                                           "--mode", "3",  "--size",          "16"};
    // Both under the launcher, so both carry the MPI runtime's own memory.
    const ProcessResult one = run(1, args);
    const ProcessResult three = run(3, args);
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(three.status, 0) << three.err;
    const double oneRankMb = std::stod("0" + statValue(one.out, "max_rank_peak_rss_mb"));
    const double threeRanksMb = std::stod("0" + statValue(three.out, "max_rank_peak_rss_mb"));
    const double volumeMb = 256.0 * 256 * 150 * 14 / 1048576.0;
    EXPECT_GT(oneRankMb, volumeMb);
    // A third of the data plus two ghost layers and the runtime: less than half of one rank's.
    EXPECT_LT(threeRanksMb, oneRankMb / 2)
        << "1 rank " << oneRankMb << " MB, 3 ranks " << threeRanksMb << " MB each at most";
    fs::remove(big);
}

TEST_F(DistRenderCommandTest, FailuresEndEveryRankWithStatus2AndOneLine) {
    // A header that promises more samples than the file holds.
    const std::string truncated = folder + "/truncated.dat";
    {
        std::ofstream out(truncated, std::ios::binary);
        const unsigned char header[6] = {10, 0, 10, 0, 10, 0};
        out.write(reinterpret_cast<const char*>(header), 6);
        out << std::string(100, '\0');
    }
    // Five layers cannot give three ranks two layers each.
    const std::string thin = folder + "/thin.dat";
    ASSERT_TRUE(writeVolumeFile(thin, 20, 20, 5, generatePhantom(20, 20, 5)));
    const std::string directory = folder + "/adirectory.dat";
    fs::create_directory(directory);
    // Opening a named pipe for reading waits for a writer, here forever.
    const std::string pipe = folder + "/pipe.dat";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    struct Case {
        std::vector<std::string> args;
        std::string expected;  // the start of the one line
    };
    const std::vector<Case> cases = {
        {{folder + "/missing.dat", "-o", folder + "/x.png"},
         "tessaron-render: cannot open volume '" + folder + "/missing.dat': No such file"},
        {{directory, "-o", folder + "/x.png"},
         "tessaron-render: volume '" + directory + "' refused: Keine lesbare Datei"},
        {{pipe, "-o", folder + "/x.png"},
         "tessaron-render: volume '" + pipe + "' refused: Keine lesbare Datei"},
        {{truncated, "-o", folder + "/x.png"},
         "tessaron-render: volume '" + truncated + "' refused: Datei zu kurz"},
        {{thin, "-o", folder + "/x.png"},
         "tessaron-render: volume '" + thin + "' has 5 z-layers, too few for 3 ranks"},
        {{phantomPath, "-o", folder + "/x.png", "--mode", "sideways"},
         "tessaron-render: --mode: unknown mode 'sideways'"},
        {{phantomPath, "-o", folder + "/x.png", "--crop", "0:44,0:38,0:31"},
         "tessaron-render: --crop: Z range 0:31 lies outside the volume"},
        {{phantomPath, "-o", folder + "/x.png", "--clip", "0,0,0,3"},
         "tessaron-render: --clip: the normal of '0,0,0,3' is the zero vector"},
        {{phantomPath, "-o", folder + "/no/such/folder/x.png"},
         "tessaron-render: cannot write '" + folder + "/no/such/folder/x.png'"},
    };
    for (const Case& c : cases) {
        for (int ranks : {2, 3}) {
            const ProcessResult result = run(ranks, c.args);
            if (c.expected.find("too few for 3") != std::string::npos && ranks == 2) {
                // Two ranks get two and three layers: that works.
                EXPECT_EQ(result.status, 0) << result.err;
                fs::remove(folder + "/x.png");
                continue;
            }
            EXPECT_EQ(result.status, 2) << c.expected << " with " << ranks << " ranks";
            const std::vector<std::string> errLines = lines(result.err);
            ASSERT_EQ(errLines.size(), 1u) << c.expected << " with " << ranks << " ranks:\n"
                                           << result.err;
            EXPECT_EQ(errLines[0].rfind(c.expected, 0), 0u) << errLines[0];
            EXPECT_EQ(result.out, "");
            // No output and no temporary file is left behind.
            EXPECT_TRUE(outputs().empty()) << c.expected;
        }
    }
}

}  // namespace

namespace {

// Memory that runs out on the ranks at every stage of a frame whose image is large for it (the
// image buffers, the combination of the ranks' images, the PNG on rank 0): each run either
// succeeds without a word or ends every rank with status 2 and one line, never with the MPI
// library's own status and silence.
TEST_F(DistRenderCommandTest, RunningOutOfMemoryEndsEveryRankWithStatus2AndOneLine) {
    const std::string tiny = folder + "/tiny.dat";
    ASSERT_TRUE(writeVolumeFile(tiny, 8, 8, 8, generatePhantom(8, 8, 8)));
    int failed = 0, succeeded = 0;
    // Address space per rank in MiB: from too little for the image (64 MiB) next to the MPI
    // runtime and the libraries the renderer loads (the movie encoder's among them) to enough
    // for all. Below about 350 MiB the MPI runtime itself fails or crashes while it starts,
    // before the renderer's code runs.
    for (int limitMb = 400; limitMb <= 600; limitMb += 50) {
        const std::string limit = "/bin/sh -c 'ulimit -v " + std::to_string(limitMb * 1024) +
                                  " && exec \"$0\" \"$@\"'";
        const ProcessResult result =
            run(2, {tiny, "-o", folder + "/m.png", "--size", "4096", "--quiet", "--threads", "1"},
                limit);
        if (result.status == 0) {
            ++succeeded;
            EXPECT_EQ(result.err, "") << limitMb << " MiB";
            fs::remove(folder + "/m.png");
            continue;
        }
        ++failed;
        EXPECT_EQ(result.status, 2) << limitMb << " MiB:\n" << result.err;
        const std::vector<std::string> errLines = lines(result.err);
        ASSERT_EQ(errLines.size(), 1u) << limitMb << " MiB:\n" << result.err;
        EXPECT_EQ(errLines[0].rfind("tessaron-render: ", 0), 0u) << errLines[0];
        EXPECT_NE(errLines[0].find("memory"), std::string::npos) << errLines[0];
        EXPECT_TRUE(outputs().empty()) << limitMb << " MiB";
    }
    // The limits span both outcomes.
    EXPECT_GT(failed, 0);
    EXPECT_GT(succeeded, 0);
}

// The count of samples outside 0..4095 that rank 0 reports is the single process's, also where
// the ranks read ghost layers (trilinear composite reads up to three beyond each slab).
TEST_F(DistRenderCommandTest, ClampedSamplesAreReportedAsTheSingleProcessCountsThem) {
    std::vector<int16_t> samples = generatePhantom(20, 18, 16);
    for (size_t i = 0; i < samples.size(); i += 7) samples[i] = int16_t(i % 2 ? -5 : 5000);
    const std::string path = folder + "/clamped.dat";
    ASSERT_TRUE(writeVolumeFile(path, 20, 18, 16, samples));
    auto countLine = [](const std::string& err) {
        for (const std::string& line : lines(err)) {
            if (line.find("Dichtewerte au") != std::string::npos) return line;
        }
        return std::string("(none)");
    };
    for (const char* mode : {"composite", "max-intensity"}) {
        const std::vector<std::string> args = {path,     "-o",          folder + "/c.png",
                                               "--mode", mode,          "--trilinear",
                                               "--size", "16"};
        const ProcessResult single = run(0, args);
        ASSERT_EQ(single.status, 0) << single.err;
        EXPECT_NE(countLine(single.err).find(std::to_string((samples.size() + 6) / 7) + " "),
                  std::string::npos)
            << countLine(single.err);
        for (int ranks : {2, 3}) {
            const ProcessResult result = run(ranks, args);
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(countLine(result.err), countLine(single.err)) << mode << ", " << ranks;
        }
    }
}

}  // namespace

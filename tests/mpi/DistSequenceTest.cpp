// tessaron-render --settings, --orbit and --movie under mpirun with 2 and 3 ranks, run as a
// process: the pictures, every orbit frame and the movie are byte for byte those of the
// single-process program; a refused settings file and an orbit that cannot be written end every
// rank with status 2 and one line.
#include <gtest/gtest.h>
#include <stdlib.h>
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
using process_run::readFile;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// A composite settings file with a view turned 0.3 radians about y and 0.2 about x, as the
// viewer writes one.
const char* const kSettingsWithView = R"({
  "format": "tessaron-settings",
  "version": 1,
  "transferFunction": {
    "range": [0, 4095],
    "zoomStack": [],
    "points": [
      {"density": 900, "colour": "#000000", "alpha": 0},
      {"density": 1100, "colour": "#d05040", "alpha": 0.1},
      {"density": 1700, "colour": "#fff0e0", "alpha": 0.8}
    ]
  },
  "mode": "composite",
  "trilinear": true,
  "light": true,
  "hitValue": 2047,
  "step": 0.5,
  "imageSize": 64,
  "view": [0.95533649, 0.0, -0.29552021, 0.05871080, 0.98006658, 0.18979606,
           0.28962948, -0.19866933, 0.93629336]
})";

class DistSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "tessaron-dist-sequence-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        phantomPath = folder + "/head.dat";
        ASSERT_TRUE(writeVolumeFile(phantomPath, 45, 39, 31, generatePhantom(45, 39, 31)));
        settingsPath = folder + "/view.json";
        std::ofstream(settingsPath) << kSettingsWithView;
    }
    void TearDown() override { fs::remove_all(folder); }

    // ranks 0: the single-process program; otherwise mpirun with that many ranks.
    ProcessResult run(int ranks, const std::vector<std::string>& args) const {
        const std::string launcher =
            ranks > 0 ? "timeout 300 " + std::string(TESSARON_MPIRUN) + " -np " +
                            std::to_string(ranks)
                      : "timeout 300";
        return process_run::run(launcher, TESSARON_RENDER_BIN, args, folder);
    }

    std::string folder;
    std::string phantomPath;
    std::string settingsPath;
};

// Options of a run; OUT stands for the output file or pattern.
struct SequenceCase {
    const char* name;
    std::vector<std::string> options;
    int frames;  // 0: one picture
};

TEST_F(DistSequenceTest, SettingsAndOrbitsAreTheSingleProcessBytesFor2And3Ranks) {
    const std::string bone = std::string(TESSARON_SOURCE_PRESETS) + "/ct-bone.json";
    const std::vector<SequenceCase> cases = {
        // The file's view, points, mode, filter, light, step and size.
        {"settings with a view", {"--settings", settingsPath}, 0},
        // A preset keeps the rotations; options after it override its size and hit value.
        {"preset, then options",
         {"--rotate", "1,0,0,1.5708", "--settings", bone, "--size", "40", "--hit-value", "1300"},
         0},
        {"orbit from a settings file", {"--settings", settingsPath, "--orbit", "3"}, 3},
        {"orbit of maximum intensity",
         {"--mode", "max-intensity", "--size", "32", "--rotate", "0,1,0,0.4", "--orbit", "4"},
         4},
    };
    for (const SequenceCase& c : cases) {
        auto command = [&](const std::string& stem) {
            std::vector<std::string> args = {phantomPath, "--quiet", "-o",
                                             folder + "/" + stem + (c.frames ? "_%d.png" : ".png")};
            args.insert(args.end(), c.options.begin(), c.options.end());
            return args;
        };
        auto frameFile = [&](const std::string& stem, int frame) {
            return folder + "/" + stem + (c.frames ? "_" + std::to_string(frame) : "") + ".png";
        };
        const ProcessResult reference = run(0, command("single"));
        ASSERT_EQ(reference.status, 0) << c.name << ": " << reference.err;
        const int pictures = std::max(1, c.frames);
        std::vector<std::string> expected;
        for (int f = 0; f < pictures; ++f) {
            expected.push_back(readFile(frameFile("single", f)));
            ASSERT_FALSE(expected.back().empty()) << c.name << " frame " << f;
        }
        // The orbit turns: its frames differ from one another.
        for (int f = 1; f < pictures; ++f) EXPECT_NE(expected[f], expected[0]) << c.name;

        for (int ranks : {2, 3}) {
            const ProcessResult result = run(ranks, command("dist"));
            ASSERT_EQ(result.status, 0) << c.name << " with " << ranks << " ranks: " << result.err;
            EXPECT_EQ(result.err, "") << c.name;
            for (int f = 0; f < pictures; ++f) {
                EXPECT_TRUE(readFile(frameFile("dist", f)) == expected[size_t(f)])
                    << c.name << " with " << ranks << " ranks: frame " << f << " differs";
                fs::remove(frameFile("dist", f));
            }
            // No frame beyond the orbit's.
            EXPECT_FALSE(fs::exists(frameFile("dist", pictures))) << c.name;
        }
    }
}

TEST_F(DistSequenceTest, OrbitMovieIsTheSingleProcessBytesAndOneProgressBar) {
    const std::vector<std::string> options = {"--settings", settingsPath, "--size", "32",
                                              "--orbit", "3"};
    std::vector<std::string> single = {phantomPath, "--quiet", "--movie", folder + "/single.mp4"};
    single.insert(single.end(), options.begin(), options.end());
    const ProcessResult reference = run(0, single);
    if (reference.err.find("without FFmpeg") != std::string::npos) {
        GTEST_SKIP() << "tessaron-render was built without FFmpeg";
    }
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string expected = readFile(folder + "/single.mp4");
    ASSERT_GT(expected.size(), 100u);

    // Without --quiet rank 0 draws one bar over all frames.
    std::vector<std::string> args = {phantomPath, "--movie", folder + "/dist.mp4"};
    args.insert(args.end(), options.begin(), options.end());
    const ProcessResult result = run(2, args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(readFile(folder + "/dist.mp4") == expected) << "the movie differs";
    const std::vector<std::string> errLines = lines(result.err);
    ASSERT_EQ(errLines.size(), 1u) << result.err;
    EXPECT_NE(errLines[0].find("100%"), std::string::npos) << errLines[0];
    EXPECT_EQ(errLines[0].find("100%"), errLines[0].rfind("100%")) << errLines[0];
}

TEST_F(DistSequenceTest, FailuresEndEveryRankWithStatus2AndOneLine) {
    const std::string broken = folder + "/broken.json";
    std::ofstream(broken) << "{\"format\": \"tessaron-settings\", \"version\": 7}";
    // A folder in place of frame 1: frame 0 is written, frame 1 cannot be.
    fs::create_directory(folder + "/f_1.png");
    struct Case {
        std::vector<std::string> args;
        std::string expected;  // the start of the one line
    };
    const std::vector<Case> cases = {
        {{phantomPath, "-o", folder + "/x.png", "--settings", broken},
         "tessaron-render: settings '" + broken + "' refused: "},
        {{phantomPath, "-o", folder + "/x.png", "--settings", folder + "/missing.json"},
         "tessaron-render: settings '" + folder + "/missing.json' refused: "},
        {{phantomPath, "-o", folder + "/f_%d.png", "--size", "16", "--orbit", "3", "--quiet"},
         "tessaron-render: cannot write '" + folder + "/f_1.png'"},
    };
    for (const Case& c : cases) {
        for (int ranks : {2, 3}) {
            const ProcessResult result = run(ranks, c.args);
            EXPECT_EQ(result.status, 2) << c.expected << " with " << ranks << " ranks";
            const std::vector<std::string> errLines = lines(result.err);
            ASSERT_EQ(errLines.size(), 1u) << c.expected << " with " << ranks << " ranks:\n"
                                           << result.err;
            EXPECT_EQ(errLines[0].rfind(c.expected, 0), 0u) << errLines[0];
            EXPECT_FALSE(fs::exists(folder + "/x.png"));
        }
    }
}

}  // namespace

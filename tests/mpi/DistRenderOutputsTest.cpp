// The outputs of tessaron-render under mpirun: the PNG and the raw buffer replace their targets
// only when both were written completely. When the second cannot be written (a full disk or
// device), both earlier files stay as they were and no temporary file is left, as in the single
// process.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Phantom.h"
#include "ProcessRun.h"

namespace fs = std::filesystem;

namespace {

using process_run::ProcessResult;
using process_run::quote;
using process_run::readFile;

int lineCount(const std::string& text) {
    int count = 0;
    for (char c : text) count += c == '\n' ? 1 : 0;
    return count;
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class DistRenderOutputsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "tessaron-dist-out-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        phantomPath = folder + "/head.dat";
        ASSERT_TRUE(writeVolumeFile(phantomPath, 24, 24, 16, generatePhantom(24, 24, 16)));
        small = folder + "/small";
        fs::create_directory(small);
        // A file system of 64 KiB, where this process may mount one. (A file size limit cannot
        // stand in for it here: the MPI runtime's own shared memory files exceed any small one.)
        mounted = std::system(("mount -t tmpfs -o size=64k tmpfs " + quote(small) +
                               " 2>/dev/null")
                                  .c_str()) == 0;
    }
    void TearDown() override {
        if (mounted) std::system(("umount " + quote(small)).c_str());
        fs::remove_all(folder);
    }

    ProcessResult run(int ranks, const std::vector<std::string>& args) const {
        return process_run::run("timeout 300 " + std::string(TESSARON_MPIRUN) + " -np " +
                                    std::to_string(ranks),
                                TESSARON_RENDER_BIN, args, folder);
    }

    static std::vector<std::string> namesIn(const std::string& path) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path)) {
            names.push_back(entry.path().filename());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string folder, phantomPath, small;
    bool mounted = false;
};

// The PNG is written first and fits; the raw buffer then cannot be written: to the full device
// (every write fails), or to the small file system, where a composite 256 x 256 picture's PNG
// fits and its raw buffer (256 KiB) does not.
TEST_F(DistRenderOutputsTest, OnAFullDiskBothEarlierOutputsStayAsTheyWere) {
    struct Case {
        std::string png, raw;
        bool rawIsDevice;
    };
    std::vector<Case> cases = {{folder + "/a.png", "/dev/full", true}};
    if (mounted) cases.push_back({small + "/a.png", small + "/a.rgba", false});
    for (const Case& c : cases) {
        for (int ranks : {2, 3}) {
            const std::string what = c.raw + " with " + std::to_string(ranks) + " ranks";
            writeText(c.png, "the earlier picture");
            if (!c.rawIsDevice) writeText(c.raw, "the earlier buffer");
            const std::vector<std::string> before = namesIn(fs::path(c.png).parent_path());
            const ProcessResult r =
                run(ranks, {phantomPath, "-o", c.png, "--raw", c.raw, "--size", "256", "--mode",
                            "composite", "--quiet"});
            EXPECT_EQ(r.status, 2) << what << ":\n" << r.err;
            EXPECT_EQ(lineCount(r.err), 1) << what << ":\n" << r.err;
            EXPECT_EQ(r.err.rfind("tessaron-render: cannot write '" + c.raw + "': ", 0), 0u)
                << r.err;
            EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(readFile(c.png) == "the earlier picture") << what << ": PNG replaced";
            if (c.rawIsDevice) {
                EXPECT_TRUE(fs::is_character_file(c.raw)) << what;
            } else {
                EXPECT_TRUE(readFile(c.raw) == "the earlier buffer") << what << ": raw replaced";
            }
            // No temporary file is left beside them.
            EXPECT_EQ(namesIn(fs::path(c.png).parent_path()), before) << what;
        }
    }
}

// Outputs that fit replace both earlier files, and nothing else is left beside them.
TEST_F(DistRenderOutputsTest, OutputsThatFitReplaceBothEarlierFiles) {
    const std::string png = small + "/a.png", raw = small + "/a.rgba";
    writeText(png, "the earlier picture");
    writeText(raw, "the earlier buffer");
    const ProcessResult r =
        run(2, {phantomPath, "-o", png, "--raw", raw, "--size", "64", "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(png).substr(1, 3), "PNG");
    EXPECT_EQ(fs::file_size(raw), 64u * 64u * 4u);
    EXPECT_EQ(namesIn(small), (std::vector<std::string>{"a.png", "a.rgba"}));
}

}  // namespace

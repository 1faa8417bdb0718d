// AtomicFile: the target appears complete or not at all; temporary files are removed on every
// error path and on the signals that end a process; devices and pipes are written in place;
// long names get a shorter temporary name.
#include "AtomicFile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "ProcessRun.h"

namespace fs = std::filesystem;

namespace {

// Writes through AtomicFile into a scratch folder and judges the result by listing that folder.
// SetUp makes the folder and TearDown deletes it, so the tests share nothing on disk. A write goes
// through open, write, optionally finish, then commit; an object destroyed before commit plays the
// failed run. The signal tests write in a forked child, and the parent looks at the folder once
// the child has died.
class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "tessaron-atomic-XXXXXX";
        // mkdtemp replaces the six X in the string's own buffer, hence the modifiable data();
        // folder is set after the check, so it holds the final name.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    // Hidden files are listed too, so a leftover temporary file shows up whatever its name.
    // Sorting is needed because the iterator's order is unspecified.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& entry : fs::directory_iterator(folder)) {
            result.push_back(entry.path().filename());
        }
        std::sort(result.begin(), result.end());
        return result;
    }

    std::string folder;
};

TEST_F(AtomicFileTest, TheTargetAppearsOnlyOnCommitAndTheTemporaryGoesOnFailure) {
    const std::string target = folder + "/out.bin";
    {
        AtomicFile file(target);
        std::string error;
        ASSERT_TRUE(file.open(&error)) << error;
        ASSERT_TRUE(file.write("abc", 3, &error)) << error;
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(names().size(), 1u) << "the temporary file only";
        // Not committed: an error path.
    }
    // Leaving the block ran the destructor without a commit, which took the temporary file away.
    EXPECT_TRUE(names().empty());
    AtomicFile file(target);
    std::string error;
    ASSERT_TRUE(file.open(&error));
    ASSERT_TRUE(file.write("abc", 3, &error));
    ASSERT_TRUE(file.finish(&error));
    EXPECT_FALSE(fs::exists(target)) << "finished, not yet renamed";
    ASSERT_TRUE(file.commit(&error)) << error;
    EXPECT_EQ(process_run::readFile(target), "abc");
    EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});
}

class AtomicFileSignalTest : public AtomicFileTest, public ::testing::WithParamInterface<int> {};

// A child process opens two outputs and is ended by the signal: it dies of that signal (the
// handler re-raises it) and leaves no temporary file.
TEST_P(AtomicFileSignalTest, TemporaryFilesAreRemovedWhenTheSignalEndsTheProcess) {
    const int signal = GetParam();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves by _exit and not by return: returning would run the rest of the test
    // program a second time, with TearDown deleting the folder under the parent. The codes 3, 4
    // and 5 tell the parent how far it came.
    if (child == 0) {
        AtomicFile png(folder + "/a.png"), raw(folder + "/a.rgba");
        std::string error;
        if (!png.open(&error) || !raw.open(&error)) ::_exit(3);
        if (!fs::exists(png.temporaryPath()) || !fs::exists(raw.temporaryPath())) ::_exit(4);
        std::raise(signal);
        ::_exit(5);  // not reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(names().empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, AtomicFileSignalTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

TEST_F(AtomicFileTest, ALongValidNameGetsAShorterTemporaryName) {
    // One more character is all that fits, so a temporary name made by adding two or more to this
    // one would be too long.
    const std::string name = std::string(254, 'n');  // the longest a name may be is 255
    AtomicFile file(folder + "/" + name);
    std::string error;
    ASSERT_TRUE(file.open(&error)) << error;
    ASSERT_TRUE(file.write("x", 1, &error));
    ASSERT_TRUE(file.commit(&error)) << error;
    EXPECT_EQ(names(), std::vector<std::string>{name});
}

TEST_F(AtomicFileTest, DevicesAndPipesAreWrittenInPlaceOtherSpecialFilesRefused) {
    const std::string device = folder + "/null";
    // Character device 1, 3 is the null device on Linux; creating the node needs the privilege for
    // it, otherwise the test stops here.
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    {
        AtomicFile file(device);
        std::string error;
        ASSERT_TRUE(file.open(&error)) << error;
        EXPECT_TRUE(file.writesInPlace());
        ASSERT_TRUE(file.write("x", 1, &error));
        ASSERT_TRUE(file.commit(&error)) << error;
    }
    // A rename onto the path would have left a regular file here.
    EXPECT_TRUE(fs::is_character_file(device));

    const std::string pipe = folder + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    AtomicFile noReader(pipe);
    std::string error;
    // open must return at once: a plain blocking open for writing would wait here until a reader
    // came.
    EXPECT_FALSE(noReader.open(&error));
    EXPECT_NE(error.find("no reader"), std::string::npos) << error;

    AtomicFile onFolder(folder);
    EXPECT_FALSE(onFolder.open(&error));
    EXPECT_NE(error.find("folder"), std::string::npos) << error;
    EXPECT_EQ(names(), (std::vector<std::string>{"null", "pipe"}));
}

}  // namespace

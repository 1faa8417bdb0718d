// tessaron-phantom run as a process: its output is written as tessaron-render writes its own. A
// regular file appears complete or not at all; a character device or a named pipe with a reader
// is written in place and stays what it was; other special files and a pipe without a reader
// are refused with one line; the signals that end the program leave no temporary file.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Phantom.h"
#include "ProcessRun.h"

namespace fs = std::filesystem;

namespace {

using process_run::ProcessResult;
using process_run::readFile;

class PhantomCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "tessaron-phantom-cli-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    ProcessResult run(const std::vector<std::string>& args) const {
        return process_run::run("timeout 120", TESSARON_PHANTOM_BIN, args, folder);
    }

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

TEST_F(PhantomCommandTest, ARegularFileIsReplacedByTheWholeVolume) {
    const std::string path = folder + "/head.dat";
    std::ofstream(path) << "earlier\n";
    const ProcessResult r = run({"-o", path, "--size", "5", "4", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<unsigned char> expected = volumeFileBytes(5, 4, 3, generatePhantom(5, 4, 3));
    EXPECT_TRUE(readFile(path) == std::string(expected.begin(), expected.end()));
    EXPECT_EQ(names(), std::vector<std::string>{"head.dat"});
}

TEST_F(PhantomCommandTest, SpecialFilesAreWrittenInPlaceOrRefused) {
    // A character device: written to, never replaced.
    const std::string device = folder + "/null";
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ProcessResult r = run({"-o", device, "--size", "4", "4", "4"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_character_file(device));

    // A named pipe with a reader gets the volume's bytes and stays a pipe.
    const std::string pipe = folder + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] {
        const int fd = ::open(pipe.c_str(), O_RDONLY);
        if (fd < 0) return;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, size_t(n));
        ::close(fd);
    });
    // The writer may start before the reader has opened its end: it is then refused, and the
    // reader waits for the next writer.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        r = run({"-o", pipe, "--size", "6", "5", "4"});
        if (r.status == 0 || r.err.find("no reader") == std::string::npos) break;
        ::usleep(10000);
    }
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.status != 0) ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));  // frees the reader
    reader.join();
    const std::vector<unsigned char> expected = volumeFileBytes(6, 5, 4, generatePhantom(6, 5, 4));
    EXPECT_TRUE(received == std::string(expected.begin(), expected.end()))
        << received.size() << " bytes received";
    EXPECT_TRUE(fs::is_fifo(pipe));

    // Without a reader a pipe would block the program: refused, as a folder is.
    struct Refusal {
        std::string path;
        std::string reason;
    };
    fs::create_directory(folder + "/sub");
    for (const Refusal& c : {Refusal{pipe, "is a named pipe with no reader"},
                             Refusal{folder + "/sub", "is a folder, not a regular file"},
                             Refusal{folder + "/missing/x.dat", "No such file or directory"}}) {
        r = run({"-o", c.path, "--size", "4", "4", "4"});
        EXPECT_EQ(r.status, 2) << c.path;
        EXPECT_EQ(r.err, "tessaron-phantom: cannot write '" + c.path + "': " + c.reason + "\n");
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"null", "pipe", "sub"}));
    EXPECT_TRUE(fs::is_empty(folder + "/sub"));
}

TEST_F(PhantomCommandTest, BadArgumentsGetOneLineAndWriteNothing) {
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    const std::string out = folder + "/x.dat";
    for (const Case& c : {Case{{"-o", out, "--size", "0", "4", "4"}, "--size"},
                          Case{{"-o", out, "--size", "4", "40000", "4"}, "--size"},
                          Case{{"-o", out, "--size", "4", "4"}, "--size"},
                          Case{{"-o", out, "--colour", "red"}, "--colour"}}) {
        const ProcessResult r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args[3];
        EXPECT_EQ(r.err.rfind("tessaron-phantom: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(names().empty());
    const ProcessResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--size"), std::string::npos) << help.out;
}

class PhantomSignalTest : public PhantomCommandTest, public ::testing::WithParamInterface<int> {};

// The signal comes while the volume is being made: the output was created first, so its
// temporary file exists by then. The program dies of the signal and leaves nothing behind; an
// earlier file of that name stays as it was.
TEST_P(PhantomSignalTest, TheSignalLeavesNoTemporaryFile) {
    const int signal = GetParam();
    const std::string path = folder + "/head.dat";
    std::ofstream(path) << "earlier\n";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        // A signal ignored here (a test run in the background ignores SIGINT) would stay
        // ignored in the program.
        ::signal(signal, SIG_DFL);
        // Large enough to take a while to make on any machine.
        ::execl(TESSARON_PHANTOM_BIN, TESSARON_PHANTOM_BIN, "-o", path.c_str(), "--size", "512",
                "512", "512", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Waits until a temporary file beside the output appears (or the program has ended).
    bool seen = false;
    int status = 0;
    pid_t ended = 0;
    while (!seen && (ended = ::waitpid(child, &status, WNOHANG)) == 0) {
        for (const std::string& name : names()) seen = seen || name != "head.dat";
        if (!seen) ::usleep(1000);
    }
    ASSERT_TRUE(seen) << "the program ended before its temporary file was seen";
    ASSERT_EQ(::kill(child, signal), 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(names(), std::vector<std::string>{"head.dat"});
    EXPECT_EQ(readFile(path), "earlier\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, PhantomSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

}  // namespace

// Loading volume files: the format, the refusals and clamps of malformed input, the progress
// sequence, the log lines, and that a failed load leaves the previous volume untouched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ProgressRecorder.h"
#include "TempFile.h"
#include "TestVolume.h"
#include "VolData.h"
#include "VolumeSnapshot.h"

// An allocation the system cannot satisfy must come back as a null pointer, also under
// AddressSanitizer, whose default is to abort instead; the loader reports it as a failed load.
extern "C" const char* __asan_default_options() {
    // The sanitizer runtime finds this hook by its unmangled name at start-up, hence the C
    // linkage.
    return "allocator_may_return_null=1";
}

namespace {

// Refusals and clamp notices are expected to begin with this text, followed by the reason.
const std::string kPrefix = "[Tessaron|VolData|loadData]: ";
// What a load that fails has sent by then: label and range go out before the file is opened, and
// no position or closing label follows.
const std::vector<std::string> kOpenedEvents = {"label:Loading Volume Data...", "range:0..100"};

bool startsWith(const std::string& text, const std::string& prefix) {
    // A text shorter than the prefix is compared as far as it goes and comes out unequal, so no
    // length check is needed.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// True when the number appears in the text as a whole number (not as part of a longer one).
bool mentionsNumber(const std::string& text, unsigned long long number) {
    const std::string digits = std::to_string(number);
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // The search resumes one character after a rejected hit. Looking for 6 in "16 of 6", the first
    // hit fails because a 1 stands before it, and the second one counts.
    for (size_t at = text.find(digits); at != std::string::npos; at = text.find(digits, at + 1)) {
        const size_t after = at + digits.size();
        // The bounds are tested before the neighbouring characters are read, so a number at the
        // very start or end of the text is accepted.
        if ((at == 0 || !isDigit(text[at - 1])) &&
            (after == text.size() || !isDigit(text[after]))) {
            return true;
        }
    }
    return false;
}

// A loaded 3 x 2 x 2 volume whose state the failure tests compare against.
void loadReference(VolData& volume) {
    // The samples all lie in 0..4095, so loading them clamps nothing. A failed ASSERT leaves only
    // this helper, not the test that called it.
    ASSERT_TRUE(TestVolume::load(volume, 3, 2, 2, {10, 20, 30, 40, 50, 60, 4095, 0, 7, 8, 9, 11}));
    // The table built here differs from the one a load sets up, so a failing load that reset the
    // table would show in the snapshot comparison.
    ControlPoint points[2];
    points[0].density = 20;
    points[0].colour = 0x00302010;
    points[0].alpha = 0.25f;
    points[1].density = 50;
    points[1].colour = 0x00605040;
    points[1].alpha = 0.75f;
    volume.buildTransferTable(5, 60, points, 2);
}

// Used for files shorter than the six-byte header, where only the length matters and the filler
// value does not.
std::vector<uint8_t> bytesOfLength(size_t length) {
    return std::vector<uint8_t>(length, 0x11);
}

}  // namespace

TEST(VolDataConstruction, StartsEmpty) {
    VolData volume;
    EXPECT_FALSE(volume.isLoaded());
    EXPECT_EQ(volume.getGeneration(), 0u);
    EXPECT_EQ(volume.getDimX(), 0);
    EXPECT_EQ(volume.getDimY(), 0);
    EXPECT_EQ(volume.getDimZ(), 0);
    EXPECT_EQ(volume.getSamples(), nullptr);
    EXPECT_EQ(volume.getGradients(), nullptr);
    for (int d = 0; d < kDensityCount; ++d) {
        // ASSERT stops at the first wrong density; EXPECT would repeat the failure for each
        // further one.
        ASSERT_EQ(volume.getHistogram()[d], 0.0f) << d;
        const TransferEntry& e = volume.getTransferTable()[d];
        ASSERT_TRUE(e.red == 0 && e.green == 0 && e.blue == 0 && e.alpha == 0) << d;
    }
}

TEST(VolDataLoad, ReadsHeaderAndSamplesInVoxelOrder) {
    std::vector<int16_t> samples(24);
    // Each value encodes its own index, so a mixed-up axis order is readable from the failure: 607
    // is element 6, the start of the second slice. The largest value, 2307, stays below the
    // clamping limit.
    for (int i = 0; i < 24; ++i) samples[i] = int16_t(100 * i + 7);
    VolData volume;
    ASSERT_TRUE(TestVolume::load(volume, 2, 3, 4, samples));
    EXPECT_TRUE(volume.isLoaded());
    EXPECT_EQ(volume.getDimX(), 2);
    EXPECT_EQ(volume.getDimY(), 3);
    EXPECT_EQ(volume.getDimZ(), 4);
    // (1, 2, 3) is element 1 + 2 * (2 + 3 * 3) = 23, the last sample of the file.
    EXPECT_EQ(volume.getVoxel(1, 2, 3), 2307);
    EXPECT_EQ(volume.getVoxel(1, 0, 0), 107);
    EXPECT_EQ(volume.getVoxel(0, 1, 0), 207);
    EXPECT_EQ(volume.getVoxel(0, 0, 1), 607);
    ASSERT_NE(volume.getSamples(), nullptr);
    EXPECT_EQ(std::vector<int16_t>(volume.getSamples(), volume.getSamples() + 24), samples);
}

TEST(VolDataLoad, ReadsLittleEndianDimensionsAndSamples) {
    // 258 is 0x0102: read big-endian it would be 513.
    std::vector<int16_t> samples(258, 0);
    // The two bytes differ and both readings are valid densities, 2571 against 2826 when swapped,
    // so a wrong byte order shows as a wrong value and is not masked by clamping.
    samples[0] = 0x0A0B;
    samples[257] = 0x0102;
    VolData volume;
    ASSERT_TRUE(TestVolume::load(volume, 258, 1, 1, samples));
    EXPECT_EQ(volume.getDimX(), 258);
    EXPECT_EQ(volume.getVoxel(0, 0, 0), 0x0A0B);
    EXPECT_EQ(volume.getVoxel(257, 0, 0), 0x0102);
}

TEST(VolDataLoad, IgnoresBytesAfterTheLastSample) {
    std::vector<uint8_t> bytes = TestVolume::fileBytes(2, 1, 1, {1000, 2000});
    // The first two extra bytes would read as the sample -1 and cause a clamp line, so the empty
    // log below shows that they were not treated as data. The odd count also leaves a tail that is
    // no whole number of samples.
    bytes.insert(bytes.end(), {0xff, 0xff, 0x01, 0x02, 0x03});
    TempFile file(bytes);
    LogCapture log;
    VolData volume;
    ASSERT_TRUE(volume.loadFile(file.path()));
    EXPECT_EQ(volume.getFileName(), file.path());
    EXPECT_EQ(volume.getDimX(), 2);
    EXPECT_EQ(volume.getVoxel(0, 0, 0), 1000);
    EXPECT_EQ(volume.getVoxel(1, 0, 0), 2000);
    EXPECT_TRUE(log.lines().empty());
}

TEST(VolDataLoad, ReportsProgressInOrder) {
    ProgressRecorder progress;
    VolData volume;
    volume.setProgressBar(&progress);
    volume.setProgressLabel(&progress);
    LogCapture log;
    ASSERT_TRUE(TestVolume::load(volume, 2, 3, 4, TestVolume::noise(24, 1)));
    // The second range is the z dimension: with 4 slices the positions run from 0 to 3, then the
    // bar goes back to 0 and the label to its idle text. The upper end, 4, is not sent.
    const std::vector<std::string> expected = {"label:Loading Volume Data...",
                                               "range:0..100",
                                               "pos:50",
                                               "pos:100",
                                               "label:Calculating gradients...",
                                               "range:0..4",
                                               "pos:0",
                                               "pos:1",
                                               "pos:2",
                                               "pos:3",
                                               "pos:0",
                                               "label:Progress"};
    EXPECT_EQ(progress.events(), expected);
    EXPECT_TRUE(progress.allCallsFromCreatingThread());
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

TEST(VolDataLoad, SendsTextsToTheLabelAndNumbersToTheBar) {
    ProgressRecorder bar;
    ProgressRecorder label;
    VolData volume;
    // Separate recorders show which sink gets which call, but not the order between the two; the
    // test with one shared recorder covers that.
    volume.setProgressBar(&bar);
    volume.setProgressLabel(&label);
    ASSERT_TRUE(TestVolume::load(volume, 1, 1, 2, {5, 6}));
    const std::vector<std::string> barEvents = {"range:0..100", "pos:50", "pos:100", "range:0..2",
                                                "pos:0",        "pos:1",  "pos:0"};
    const std::vector<std::string> labelEvents = {
        "label:Loading Volume Data...", "label:Calculating gradients...", "label:Progress"};
    EXPECT_EQ(bar.events(), barEvents);
    EXPECT_EQ(label.events(), labelEvents);
}

TEST(VolDataLoad, LoadsWithoutProgressSinks) {
    VolData volume;
    EXPECT_TRUE(TestVolume::load(volume, 2, 2, 2, TestVolume::noise(8, 2)));
    EXPECT_TRUE(volume.isLoaded());
}

TEST(VolDataLoad, EmptyNameIsRefusedWithoutTouchingProgress) {
    for (bool preloaded : {false, true}) {
        SCOPED_TRACE(preloaded ? "after a load" : "fresh");
        VolData volume;
        if (preloaded) loadReference(volume);
        // The snapshot is taken and the recorder attached only after the reference load, so the
        // events of that load are not counted against the refused one.
        const VolumeSnapshot before(volume);
        ProgressRecorder progress;
        volume.setProgressBar(&progress);
        volume.setProgressLabel(&progress);
        LogCapture log;
        EXPECT_FALSE(volume.loadFile(""));
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{kPrefix + "Bitte zuerst ein File spezifizieren."});
        EXPECT_TRUE(progress.events().empty());
        EXPECT_TRUE(VolumeSnapshot(volume) == before);
    }
}

TEST(VolDataLoad, LoadDataOnAFreshVolumeAsksForAFileName) {
    VolData volume;
    LogCapture log;
    EXPECT_FALSE(volume.loadData());
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{kPrefix + "Bitte zuerst ein File spezifizieren."});
    EXPECT_FALSE(volume.isLoaded());
}

TEST(VolDataLoad, MissingFileFailsSilentlyAndKeepsTheVolume) {
    VolData volume;
    loadReference(volume);
    const VolumeSnapshot before(volume);
    ProgressRecorder progress;
    volume.setProgressBar(&progress);
    volume.setProgressLabel(&progress);
    LogCapture log;
    EXPECT_FALSE(volume.loadFile(TempFile::unusedPath()));
    EXPECT_TRUE(log.lines().empty());
    // A missing file writes no log line, so apart from the return value these two events are the
    // only trace of the attempt.
    EXPECT_EQ(progress.events(), kOpenedEvents);
    EXPECT_TRUE(VolumeSnapshot(volume) == before);
}

TEST(VolDataLoad, DirectoryIsRefusedAndKeepsTheVolume) {
    VolData volume;
    loadReference(volume);
    const VolumeSnapshot before(volume);
    LogCapture log;
    // Some standard libraries open a directory as a stream and fail only when reading it. The
    // checks therefore cover the result and the state, not the log or the progress.
    EXPECT_FALSE(volume.loadFile(std::filesystem::temp_directory_path().string()));
    EXPECT_TRUE(VolumeSnapshot(volume) == before);
}

TEST(VolDataLoad, SecondLoadReplacesEverythingOfTheFirst) {
    // 60 samples follow the 12 of the reference volume, so arrays or dimensions left over from the
    // first load would show in the comparison.
    const std::vector<int16_t> second = TestVolume::noise(3 * 4 * 5, 77);
    VolData expected;
    ASSERT_TRUE(TestVolume::load(expected, 3, 4, 5, second));

    VolData volume;
    loadReference(volume);
    const uint64_t first = volume.getGeneration();
    ASSERT_TRUE(TestVolume::load(volume, 3, 4, 5, second));
    // A generation of its own (what was derived from the first load must not be reused), and
    // the same dimensions, samples, gradients and histogram as a fresh load, and the full grey
    // ramp again instead of the table built for the first volume.
    EXPECT_NE(volume.getGeneration(), first);
    EXPECT_NE(volume.getGeneration(), expected.getGeneration());
    EXPECT_NE(first, 0u);
    EXPECT_TRUE(sameContents(VolumeSnapshot(volume), VolumeSnapshot(expected)));
}

// A file the loader must refuse after opening it.
struct RefusedFile {
    const char* name;
    // The parameter holds a recipe, not the data: the bytes are built when the test runs, not when
    // the cases are registered.
    std::function<std::vector<uint8_t>()> bytes;
    // For files shorter than their header claims: the numbers the log line may give as the
    // expected size (whole file or sample bytes); empty for refused dimensions.
    std::vector<unsigned long long> expectedSizes;
};

std::ostream& operator<<(std::ostream& out, const RefusedFile& file) {
    return out << file.name;
}

class VolDataRefusedFileTest : public testing::TestWithParam<RefusedFile> {
protected:
    // Loads the case into volume, checks result, log line and progress, and leaves the volume
    // for the caller's state check.
    void loadAndCheckRefusal(VolData& volume) {
        const RefusedFile& param = GetParam();
        const std::vector<uint8_t> bytes = param.bytes();
        TempFile file(bytes);
        ProgressRecorder progress;
        // The volume receives the address of a local recorder, so a caller may inspect the volume
        // afterwards but must set new sinks before loading with it again.
        volume.setProgressBar(&progress);
        volume.setProgressLabel(&progress);
        LogCapture log;
        EXPECT_FALSE(volume.loadFile(file.path()));
        EXPECT_EQ(progress.events(), kOpenedEvents);
        // ASSERT, because the next line indexes the list. It leaves only this helper, so the
        // caller's state checks still run.
        ASSERT_EQ(log.lines().size(), 1u);
        const std::string& line = log.lines()[0];
        EXPECT_TRUE(startsWith(line, kPrefix)) << line;
        EXPECT_GT(line.size(), kPrefix.size()) << "the line must say why";
        // The line must name the real file size and at least one accepted expected size.
        // OneByteShort has 6 + 15 = 21 bytes, so 21 must appear together with 22 (whole file) or
        // 16 (samples only).
        if (!param.expectedSizes.empty()) {
            EXPECT_TRUE(mentionsNumber(line, bytes.size())) << "actual size missing: " << line;
            bool mentionsExpected = false;
            for (unsigned long long size : param.expectedSizes) {
                mentionsExpected = mentionsExpected || mentionsNumber(line, size);
            }
            EXPECT_TRUE(mentionsExpected) << "expected size missing: " << line;
        }
    }
};

TEST_P(VolDataRefusedFileTest, FreshVolumeStaysEmpty) {
    VolData volume;
    loadAndCheckRefusal(volume);
    EXPECT_FALSE(volume.isLoaded());
    // A case such as OneByteShort carries a valid 2 x 2 x 2 header, so zeros here show that the
    // dimensions are not taken over before the file has passed its checks.
    EXPECT_EQ(volume.getDimX(), 0);
    EXPECT_EQ(volume.getDimY(), 0);
    EXPECT_EQ(volume.getDimZ(), 0);
    EXPECT_EQ(volume.getSamples(), nullptr);
    EXPECT_EQ(volume.getGradients(), nullptr);
}

TEST_P(VolDataRefusedFileTest, LoadedVolumeStaysUnchanged) {
    VolData volume;
    loadReference(volume);
    const VolumeSnapshot before(volume);
    loadAndCheckRefusal(volume);
    // This equality includes the generation, so a refused load must not change that either;
    // otherwise data derived from the volume would look out of date.
    EXPECT_TRUE(VolumeSnapshot(volume) == before);
}

namespace {

// A header followed by a given number of sample bytes.
std::function<std::vector<uint8_t>()> header(uint16_t x, uint16_t y, uint16_t z,
                                             size_t sampleBytes) {
    // Captured by value, since the function runs long after the arguments of this call are gone.
    return [=] {
        std::vector<uint8_t> bytes = TestVolume::fileBytes(x, y, z, {});
        // Six bytes are the three 16-bit dimensions. The filler gives samples of 0x0101 = 257,
        // which are in range, so only the header or the length can be the reason for a refusal.
        bytes.resize(6 + sampleBytes, 0x01);
        return bytes;
    };
}

// A header followed by exactly the sample bytes it claims (all zero).
std::function<std::vector<uint8_t>()> complete(uint16_t x, uint16_t y, uint16_t z) {
    // The cast comes before the products, so they are computed in size_t and not in int. A zero
    // dimension gives no sample bytes at all.
    return header(x, y, z, 2 * size_t(x) * y * z);
}

// Needs 64 bits: the 32767^3 claim comes to 70,362,301,923,332 bytes. For 8 voxels the result is
// 22.
unsigned long long fileSize(unsigned long long voxels) {
    return 6 + 2 * voxels;
}

}  // namespace

// The first two files end inside the header, so the only size they can be measured against is 6.
// In the two wrapping cases a byte count of 0 would make the bare header look like a complete
// file.
INSTANTIATE_TEST_SUITE_P(
    ShortFiles, VolDataRefusedFileTest,
    testing::Values(RefusedFile{"Empty", [] { return bytesOfLength(0); }, {6}},
                    RefusedFile{"FiveBytes", [] { return bytesOfLength(5); }, {6}},
                    RefusedFile{"HeaderOnly", header(1, 1, 1, 0), {fileSize(1), 2}},
                    RefusedFile{"OneByteShort", header(2, 2, 2, 15), {fileSize(8), 16}},
                    RefusedFile{"OneSampleShort", header(3, 3, 3, 52), {fileSize(27), 54}},
                    RefusedFile{"HugeClaim",
                                header(32767, 32767, 32767, 8),
                                {fileSize(32767ull * 32767 * 32767), 2ull * 32767 * 32767 * 32767}},
                    // Products whose voxel or byte count wraps to 0 in 32-bit arithmetic.
                    RefusedFile{"VoxelsWrapIn32Bits",
                                header(4096, 4096, 256, 0),
                                {fileSize(1ull << 32), 1ull << 33}},
                    RefusedFile{"BytesWrapIn32Bits",
                                header(2048, 2048, 512, 0),
                                {fileSize(1ull << 31), 1ull << 32}}),
    [](const testing::TestParamInfo<RefusedFile>& info) { return std::string(info.param.name); });

// Apart from ZeroWithTrailingBytes, these files are exactly as long as their header claims, so the
// dimensions alone must cause the refusal. The limit lies between 32767, which HugeClaim takes as
// far as the size check, and 32768, the first value that turns negative in a signed 16-bit
// integer. With no expected sizes given, only the prefix and the presence of a reason are checked.
INSTANTIATE_TEST_SUITE_P(
    BadDimensions, VolDataRefusedFileTest,
    testing::Values(RefusedFile{"ZeroX", complete(0, 4, 4), {}},
                    RefusedFile{"ZeroY", complete(4, 0, 4), {}},
                    RefusedFile{"ZeroZ", complete(4, 4, 0), {}},
                    RefusedFile{"AllZero", complete(0, 0, 0), {}},
                    RefusedFile{"ZeroWithTrailingBytes", header(0, 3, 3, 40), {}},
                    RefusedFile{"X32768", complete(32768, 1, 1), {}},
                    RefusedFile{"Y65535", complete(1, 65535, 1), {}},
                    RefusedFile{"Z40000", complete(1, 1, 40000), {}}),
    [](const testing::TestParamInfo<RefusedFile>& info) { return std::string(info.param.name); });

// Out-of-range samples in a file and the densities they must become.
struct ClampCase {
    const char* name;
    std::vector<int16_t> fileSamples;
    std::vector<int16_t> clamped;
    // Counts samples, not distinct values: AboveRange holds 4096 twice and 32767 once, which makes
    // 3. The limits 0 and 4095 themselves are in range and do not count.
    int outOfRange;
};

std::ostream& operator<<(std::ostream& out, const ClampCase& c) {
    return out << c.name;
}

class VolDataClampTest : public testing::TestWithParam<ClampCase> {};

TEST_P(VolDataClampTest, LoadsClampedSamplesAndLogsTheirCount) {
    const ClampCase& param = GetParam();
    // The samples form a single row along x, and a dimension in the file has 16 bits.
    const uint16_t count = uint16_t(param.fileSamples.size());
    VolData volume;
    LogCapture log;
    ASSERT_TRUE(TestVolume::load(volume, count, 1, 1, param.fileSamples));
    EXPECT_TRUE(volume.isLoaded());
    EXPECT_EQ(std::vector<int16_t>(volume.getSamples(), volume.getSamples() + count),
              param.clamped);
    // One line for the whole file, however many samples were clamped.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(startsWith(log.lines()[0], kPrefix)) << log.lines()[0];
    EXPECT_TRUE(mentionsNumber(log.lines()[0], param.outOfRange)) << log.lines()[0];

    // Histogram, gradients and table derive from the clamped densities: the same as loading
    // the clamped values directly.
    VolData direct;
    ASSERT_TRUE(TestVolume::load(direct, count, 1, 1, param.clamped));
    // Compares contents only, because the two volumes come from different loads and the generation
    // tells loads apart.
    EXPECT_TRUE(sameContents(VolumeSnapshot(volume), VolumeSnapshot(direct)));
}

INSTANTIATE_TEST_SUITE_P(
    Samples, VolDataClampTest,
    testing::Values(ClampCase{"Negative", {-1, 5, -32768, 4095}, {0, 5, 0, 4095}, 2},
                    ClampCase{
                        "AboveRange", {4096, 32767, 0, 4000, 4096}, {4095, 4095, 0, 4000, 4095}, 3},
                    ClampCase{"Mixed",
                              {-2, 4097, 1, -300, 9000, 2, 3, 12000, -1, 4095, 0},
                              {0, 4095, 1, 0, 4095, 2, 3, 4095, 0, 4095, 0},
                              6}),
    [](const testing::TestParamInfo<ClampCase>& info) { return std::string(info.param.name); });

TEST(VolDataLoad, AllocationFailureIsReportedAndChangesNothing) {
    // A sparse file of the full size a 32767^3 header claims (70 TB, no disk blocks) passes the
    // size comparison; its sample array cannot be allocated on any machine this runs on.
    if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
    std::ifstream overcommit("/proc/sys/vm/overcommit_memory");
    int mode = 0;
    // If the setting cannot be read, the extraction fails and the test goes ahead.
    if (overcommit >> mode && mode == 1) {
        GTEST_SKIP() << "the kernel grants every allocation (vm.overcommit_memory = 1)";
    }
    // The process id keeps test processes running at the same time from sharing the file.
    const std::string path = "/dev/shm/tessaron-voltest-" + std::to_string(getpid()) + ".dat";
    const unsigned long long size = fileSize(32767ull * 32767 * 32767);
    {
        // The inner block closes the stream, so the header is written out before the file is
        // extended.
        std::ofstream out(path, std::ios::binary);
        const std::vector<uint8_t> head = TestVolume::fileBytes(32767, 32767, 32767, {});
        out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
    }
    std::error_code error;
    // Extending adds a hole that reads as zeros. The overload with an error code does not throw,
    // so a file system that refuses this size leads to a skip and not to a failure.
    std::filesystem::resize_file(path, size, error);
    if (error) {
        // Must come before the skip, which returns from the test at once.
        std::remove(path.c_str());
        GTEST_SKIP() << "cannot create a sparse file of " << size << " bytes: " << error.message();
    }

    VolData volume;
    loadReference(volume);
    const VolumeSnapshot before(volume);
    ProgressRecorder progress;
    volume.setProgressBar(&progress);
    volume.setProgressLabel(&progress);
    LogCapture log;
    const bool result = volume.loadFile(path);
    // The result is kept in a variable so that the file can be removed before the checks.
    std::remove(path.c_str());
    EXPECT_FALSE(result);
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               kPrefix + "Konnte nicht genügend Speicher für die Daten anlegen."});
    // No position is among the events, so the allocation has to fail before the loader reports its
    // first progress step.
    EXPECT_EQ(progress.events(), kOpenedEvents);
    EXPECT_TRUE(VolumeSnapshot(volume) == before);
}

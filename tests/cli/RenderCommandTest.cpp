// tessaron-render run as a process: exit codes and messages, PNG orientation against the raw
// buffer, --alpha, --stats, thread independence, and option mapping against the ray caster
// called directly.
#include "RenderCommand.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Phantom.h"
#include "PngImage.h"
#include "ProcessRun.h"
#include "RayCaster.h"
#include "VolData.h"

namespace fs = std::filesystem;

namespace {

using process_run::ProcessResult;
using process_run::quote;
using process_run::readFile;

// GoogleTest builds a fresh fixture object for each test and each parameter, so SetUp and TearDown
// give each case its own folder and phantom. Nothing one case writes can be seen by the next, and
// the parameterised fixtures below derive from this one to get the same start.
class RenderCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp needs the name to end in six X characters and overwrites them in place, so the
        // string is not const and is handed over through data(). Afterwards it holds the real
        // folder name.
        std::string pattern = ::testing::TempDir() + "tessaron-cli-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        phantomPath = folder + "/head.dat";
        // Other tests depend on these dimensions: the crop cases treat 23, 23 and 15 as the last
        // valid indexes, and the sample estimate is worked out from the 24 x 24 x 16 diagonal.
        // Changing the size means changing those numbers too.
        ASSERT_TRUE(writeVolumeFile(phantomPath, 24, 24, 16, generatePhantom(24, 24, 16)));
    }
    // Removal is recursive because tests leave subfolders, pipes, links and a device node behind,
    // not only plain files.
    void TearDown() override { fs::remove_all(folder); }

    // Runs tessaron-render with the arguments; standard output and error are files, not a
    // terminal, so no progress bar is drawn.
    ProcessResult run(const std::vector<std::string>& args) const {
        // The first argument is a shell prefix for the command. It is empty here; tests that need
        // a time limit or a file size limit call process_run::run themselves and pass one.
        return process_run::run("", TESSARON_RENDER_BIN, args, folder);
    }

    // Files in the folder other than the phantom.
    std::vector<std::string> outputs() const {
        // Only direct entries are listed, in whatever order the file system gives them. A test
        // that expects more than one name has to sort the result before comparing.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename() != "head.dat") names.push_back(entry.path().filename());
        }
        return names;
    }

    std::string folder;
    std::string phantomPath;
};

int lineCount(const std::string& text) {
    int lines = 0;
    // Counts newline characters, not pieces of text: "a\nb" gives 1 and "a" gives 0. A check for
    // one line therefore also requires the message to end in a newline.
    for (char c : text) lines += c == '\n';
    return lines;
}

}  // namespace

// One refused command line. The name becomes part of the test's name, so it may hold only letters
// and digits and must be unique within the suite; mentions is a substring that the message on
// standard error must contain.
struct BadArgumentCase {
    const char* name;
    std::vector<std::string> args;  // after the volume and -o OUT.png
    const char* mentions;
};

class RenderCommandBadArgumentTest : public RenderCommandTest,
                                     public ::testing::WithParamInterface<BadArgumentCase> {};

TEST_P(RenderCommandBadArgumentTest, ExitsWithTwoAndOneLineNamingTheProblem) {
    // The volume and output are valid in each case, so a refusal can only come from the arguments
    // appended next.
    std::vector<std::string> args{phantomPath, "-o", folder + "/out.png"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const ProcessResult r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(GetParam().mentions), std::string::npos) << r.err;
    // outputs() leaves out head.dat, so an empty list means that neither a picture nor a temporary
    // file was created.
    EXPECT_TRUE(outputs().empty()) << "a refused run writes nothing";
}

// Several values sit just past a limit. In single precision 1e-30 squared is 1e-60, which becomes
// zero, and 3e20 squared is 9e40, above the largest float of about 3.4e38, so neither axis has a
// usable length. The clip value 1e39 is finite as a double but not as a float. Size 4096 with step
// 0.001 means 4096 x 4096 rays of up to 37525 samples, about 6.3e11, over the bound of 1e11. Table
// densities end at 4095, so 4096 is the first one refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderCommandBadArgumentTest,
    ::testing::Values(
        BadArgumentCase{"UnknownMode", {"--mode", "shaded"}, "--mode"},
        BadArgumentCase{"ZeroStep", {"--step", "0"}, "--step"},
        BadArgumentCase{"NegativeStep", {"--step", "-0.5"}, "--step"},
        BadArgumentCase{"NotANumberStep", {"--step", "nan"}, "--step"},
        // Below the smallest step, and a step that would take more samples than allowed.
        BadArgumentCase{"StepBelowTheSmallest", {"--step", "1e-9"}, "0.001"},
        BadArgumentCase{"StepJustBelowTheSmallest", {"--step", "0.00099"}, "0.001"},
        BadArgumentCase{"TooManySamples", {"--step", "0.001", "--size", "4096"}, "samples"},
        BadArgumentCase{"ZeroSize", {"--size", "0"}, "--size"},
        BadArgumentCase{"SizeWithWidth", {"--size", "32", "--width", "16"}, "--width"},
        BadArgumentCase{"ZeroAxis", {"--rotate", "0,0,0,1"}, "zero vector"},
        // Squares that vanish or overflow in single precision leave no usable axis length.
        BadArgumentCase{"VanishingAxis", {"--rotate", "1e-30,0,0,1"}, "--rotate"},
        BadArgumentCase{"HugeAxis", {"--rotate", "0,3e20,0,1"}, "--rotate"},
        BadArgumentCase{"ThreeNumbersRotate", {"--rotate", "1,0,0"}, "--rotate"},
        BadArgumentCase{"WordInRotate", {"--rotate", "1,0,x,0.5"}, "--rotate"},
        BadArgumentCase{"DensityAboveTable", {"--point", "4096:0.5:ff0000"}, "--point"},
        BadArgumentCase{"OpacityAboveOne", {"--point", "100:1.5:ff0000"}, "--point"},
        BadArgumentCase{"ShortColour", {"--point", "100:0.5:ff00"}, "--point"},
        BadArgumentCase{"NonHexColour", {"--point", "100:0.5:gg0000"}, "--point"},
        BadArgumentCase{"RangeReversed", {"--range", "10:5"}, "--range"},
        BadArgumentCase{"RangeBeyondTable", {"--range", "0:4096"}, "--range"},
        BadArgumentCase{"ZeroThreads", {"--threads", "0"}, "--threads"},
        BadArgumentCase{"UnknownOption", {"--colour", "red"}, "--colour"},
        // The phantom has 24 x 24 x 16 voxels: x and y 0..23, z 0..15.
        BadArgumentCase{"CropBeyondX", {"--crop", "0:24,0:23,0:15"}, "X range 0:24 lies outside"},
        BadArgumentCase{"CropBeyondZ", {"--crop", "0:23,0:23,3:16"}, "Z range 3:16 lies outside"},
        BadArgumentCase{"CropFarBeyond", {"--crop", "0:23,0:99999999999,0:1"}, "Y range"},
        BadArgumentCase{"CropNegative", {"--crop", "-1:5,0:23,0:15"}, "X range -1:5 lies outside"},
        BadArgumentCase{"CropEmpty", {"--crop", "0:23,9:8,0:15"}, "the box is empty: Y0 = 9"},
        BadArgumentCase{"CropTwoRanges", {"--crop", "0:23,0:23"}, "expected X0:X1,Y0:Y1,Z0:Z1"},
        BadArgumentCase{"CropOneEnd", {"--crop", "0:23,4,0:15"}, "--crop: expected"},
        BadArgumentCase{"CropFraction", {"--crop", "0:23,0:2.5,0:15"}, "--crop: expected"},
        BadArgumentCase{"CropWord", {"--crop", "all"}, "--crop: expected"},
        BadArgumentCase{"ClipZeroNormal", {"--clip", "0,0,0,4"}, "zero vector"},
        BadArgumentCase{"ClipNegativeZeroNormal", {"--clip", "-0,0,-0.0,4"}, "zero vector"},
        BadArgumentCase{"ClipInfinite", {"--clip", "1,0,0,inf"}, "four finite numbers"},
        BadArgumentCase{"ClipNotANumber", {"--clip", "nan,1,0,3"}, "four finite numbers"},
        BadArgumentCase{"ClipOverflow", {"--clip", "1e39,1,0,3"}, "four finite numbers"},
        BadArgumentCase{"ClipThreeNumbers", {"--clip", "1,0,0"}, "--clip: expected"},
        BadArgumentCase{"ClipWord", {"--clip", "1,0,z,3"}, "--clip: expected"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderCommandTest, MissingArgumentsExitWithTwo) {
    // The three lists are no arguments at all, a volume without an output, and an output without a
    // volume, so each required argument is missing at least once.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{phantomPath},
          std::vector<std::string>{"-o", folder + "/out.png"}}) {
        const ProcessResult r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("required"), std::string::npos) << r.err;
    }
}

TEST_F(RenderCommandTest, MissingVolumeFileIsNamed) {
    const ProcessResult r = run({folder + "/absent.dat", "-o", folder + "/out.png"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    // Only the file's name is searched for, so the check does not depend on how the message words
    // the failure.
    EXPECT_NE(r.err.find("absent.dat"), std::string::npos) << r.err;
    EXPECT_TRUE(outputs().empty());
}

TEST_F(RenderCommandTest, RefusedVolumeIsNamed) {
    // The header promises 4 x 4 x 4 samples; the file holds three.
    const std::string path = folder + "/short.dat";
    // Each number is two bytes, low byte first: three dimensions of 4, then the samples 1, 2 and
    // 3. The length 12 must be given because the literal contains zero bytes, at which a plain
    // string conversion would stop. The stream is a temporary, so the file is flushed and closed
    // at the end of this statement, before the program reads it.
    std::ofstream(path, std::ios::binary)
        .write("\x04\x00\x04\x00\x04\x00\x01\x00\x02\x00\x03\x00", 12);
    const ProcessResult r = run({path, "-o", folder + "/out.png"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("short.dat"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
    // The short volume would itself be listed by outputs(), so it has to go before the folder is
    // checked.
    fs::remove(path);
    EXPECT_TRUE(outputs().empty());
}

TEST_F(RenderCommandTest, UnwritableOutputsLeaveNothingBehind) {
    const ProcessResult png = run({phantomPath, "-o", folder + "/missing/out.png"});
    EXPECT_EQ(png.status, 2);
    EXPECT_EQ(lineCount(png.err), 1) << png.err;
    EXPECT_NE(png.err.find("missing/out.png"), std::string::npos) << png.err;

    // Here the PNG path is good and only the raw path fails, so the run has to withhold or remove
    // a picture it could have written. Outputs are delivered together or not at all.
    const ProcessResult raw =
        run({phantomPath, "-o", folder + "/out.png", "--raw", folder + "/missing/x"});
    EXPECT_EQ(raw.status, 2);
    EXPECT_NE(raw.err.find("missing/x"), std::string::npos) << raw.err;
    EXPECT_TRUE(outputs().empty()) << "neither the PNG nor a temporary file may remain";
}

TEST_F(RenderCommandTest, HelpDocumentsEveryOption) {
    // Help needs neither a volume nor an output, and it goes to standard output with status 0,
    // unlike the refusals, which use standard error and status 2.
    const ProcessResult r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--mode", "--size", "--width", "--height", "--step", "--hit-value",
                               "--trilinear", "--light", "--rotate", "--point", "--range", "--raw",
                               "--alpha", "--threads", "--stats", "--quiet", "--crop", "--clip",
                               "-o"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

// The PNG shows the picture as the screen does: its top row is the image's last row.
TEST_F(RenderCommandTest, PngTopRowIsTheLastImageRow) {
    const std::string png = folder + "/out.png", raw = folder + "/out.rgba";
    // Width and height differ so that a mix-up of the two would show, and the tilt about the x
    // axis makes the top of the picture differ from the bottom, which the row check below relies
    // on.
    const ProcessResult r = run({phantomPath, "-o", png, "--raw", raw, "--width", "20", "--height",
                                 "12", "--mode", "composite", "--rotate", "1,0,0,-1.2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Without --stats a successful run is silent on both streams.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    const std::string bytes = readFile(raw);
    // The raw file has no header: it is exactly four bytes per pixel, here 960 bytes. The size is
    // asserted first because the loops below index into it.
    ASSERT_EQ(bytes.size(), size_t(20 * 12 * 4));
    PngImage picture;
    ASSERT_TRUE(picture.read(png));
    ASSERT_EQ(picture.width, 20);
    ASSERT_EQ(picture.height, 12);
    // Without --alpha the PNG has three channels, so the fourth byte of each raw pixel has no
    // counterpart and the loop stops at c = 2.
    ASSERT_EQ(picture.channels, 3);
    int differentRows = 0;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 20; ++x) {
            for (int c = 0; c < 3; ++c) {
                // PNG row y is raw row 11 - y. For y = 0, x = 2, c = 1 this compares PNG byte 7
                // with raw byte 4 * (11 * 20 + 2) + 1 = 889. The cast to uint8_t is needed because
                // char may be signed, in which case a byte of 200 would read as -56.
                ASSERT_EQ(picture.row(y)[3 * x + c],
                          uint8_t(bytes[size_t(4 * ((11 - y) * 20 + x) + c)]))
                    << "PNG row " << y << " column " << x;
            }
        }
        // 60 is one PNG row, 20 pixels of 3 bytes. If each row equalled its mirror row, the
        // comparison above would pass with or without the flip and prove nothing.
        if (std::memcmp(picture.row(y), picture.row(11 - y), 60) != 0) ++differentRows;
    }
    EXPECT_GT(differentRows, 0) << "the picture must not be symmetric top to bottom";
}

TEST_F(RenderCommandTest, AlphaKeepsTheBuffersAlpha) {
    const std::string png = folder + "/out.png", raw = folder + "/out.rgba";
    // Max intensity keeps the table's alpha: transparent where the ramp starts above air.
    const ProcessResult r = run({phantomPath, "-o", png, "--raw", raw, "--size", "16", "--mode",
                                 "max-intensity", "--range", "500:4095", "--alpha"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = readFile(raw);
    PngImage picture;
    ASSERT_TRUE(picture.read(png));
    ASSERT_EQ(picture.channels, 4);
    bool sawTransparent = false, sawOpaque = false;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            for (int c = 0; c < 4; ++c) {
                // The same flip as for the RGB picture, now with four bytes per pixel on both
                // sides: PNG row 15 starts at raw byte 0, and PNG row 0 starts at raw byte 4 * 15
                // * 16 = 960.
                ASSERT_EQ(picture.row(y)[4 * x + c],
                          uint8_t(bytes[size_t(4 * ((15 - y) * 16 + x) + c)]));
            }
            // Both extremes must occur somewhere in the picture, otherwise a constant alpha
            // channel could pass the byte comparison unnoticed.
            sawTransparent |= picture.row(y)[4 * x + 3] == 0;
            sawOpaque |= picture.row(y)[4 * x + 3] == 255;
        }
    }
    EXPECT_TRUE(sawTransparent && sawOpaque) << "the case must show alpha values";
}

TEST_F(RenderCommandTest, StatsPrintsSevenNamedLines) {
    // An 8^3 volume of air, max intensity, step 2: every ray has length 7 and takes 4 samples.
    const std::string cube = folder + "/cube.dat";
    // 512 is 8 x 8 x 8 samples, all of density 0. Max intensity has to look along the whole ray,
    // so the sample count can be predicted exactly.
    ASSERT_TRUE(writeVolumeFile(cube, 8, 8, 8, std::vector<int16_t>(512, 0)));
    const ProcessResult r = run(
        {cube, "-o", folder + "/out.png", "--size", "8", "--mode", "2", "--step", "2", "--stats"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> names, values;
    for (std::string line; std::getline(lines, line);) {
        // Each line is split at its first colon and space; colon + 2 skips both. A line without
        // the separator stops the test here, before substr could be given a meaningless position.
        const size_t colon = line.find(": ");
        ASSERT_NE(colon, std::string::npos) << line;
        names.push_back(line.substr(0, colon));
        values.push_back(line.substr(colon + 2));
    }
    // Names and order are compared together, since the checks below pick the values by position.
    EXPECT_EQ(names,
              (std::vector<std::string>{"load_seconds", "cast_seconds", "rays", "samples",
                                        "samples_per_second", "ranks", "max_rank_peak_rss_mb"}));
    ASSERT_EQ(values.size(), 7u);
    EXPECT_EQ(values[2], "64");
    // Samples lie at 0, 2, 4 and 6 along a ray of length 7, so 8 x 8 = 64 rays take 64 * 4 = 256
    // samples.
    EXPECT_EQ(values[3], "256");
    // Times and rates vary from machine to machine, so only their sign is checked. stod throws if
    // the text does not begin with a number, which also fails the test.
    EXPECT_GE(std::stod(values[0]), 0.0);
    EXPECT_GE(std::stod(values[1]), 0.0);
    EXPECT_GE(std::stod(values[4]), 0.0);
    // One process: one rank, whose peak memory is its own.
    EXPECT_EQ(values[5], "1");
    EXPECT_GT(std::stod(values[6]), 0.0);
}

TEST_F(RenderCommandTest, OneThreadGivesTheSameFilesAsAllThreads) {
    // These options bring in interpolation, lighting, blending and rotation, where floating-point
    // results would differ if the order of work within a pixel depended on the threads.
    const std::vector<std::string> common{"--size",  "40",     "--mode", "composite", "--trilinear",
                                          "--light", "--step", "0.5",    "--rotate",  "0,1,0,0.7"};
    std::vector<std::string> one{
        phantomPath, "-o", folder + "/one.png", "--raw", folder + "/one.rgba", "--threads", "1"};
    // No --threads here, so this run uses the program's default number of threads.
    std::vector<std::string> all{phantomPath, "-o", folder + "/all.png", "--raw",
                                 folder + "/all.rgba"};
    one.insert(one.end(), common.begin(), common.end());
    all.insert(all.end(), common.begin(), common.end());
    ASSERT_EQ(run(one).status, 0);
    ASSERT_EQ(run(all).status, 0);
    // Equality is byte for byte, with no tolerance. The raw buffers are compared as well as the
    // PNGs, so a difference can be traced to casting or to encoding.
    EXPECT_EQ(readFile(folder + "/one.rgba"), readFile(folder + "/all.rgba"));
    EXPECT_EQ(readFile(folder + "/one.png"), readFile(folder + "/all.png"));
}

// The raw output equals what the ray caster makes with the equivalent calls.
struct MappingCase {
    const char* name;
    std::vector<std::string> args;
    // The number passed to setMode, after the command line has been interpreted: "max-intensity"
    // is expected as 2, and the argument "7" as 1.
    int mode;
    int width, height;
    float step;
    int hitValue;
    bool trilinear, light;
    std::vector<Vector4> rotations;
    // These reach the caster only when rangeStart is 0 or more, so a case that lists points must
    // also give a range.
    std::vector<ControlPoint> points;
    int rangeStart, rangeEnd;  // -1: the grey ramp of the load
    // The cases fill this struct by position. These last two members have defaults, so a case
    // without a crop or plane can simply stop after the range; a new member placed before them
    // would shift the values of existing cases.
    CropBox crop = {};
    ClipPlane clip = {};
};

class RenderCommandMappingTest : public RenderCommandTest,
                                 public ::testing::WithParamInterface<MappingCase> {};

// The same picture is made twice, once by the program and once in this process through direct
// calls, and the two buffers must match exactly. An option that is dropped, misread or applied in
// the wrong order shows up as a difference.
TEST_P(RenderCommandMappingTest, RawOutputEqualsTheRayCastersImage) {
    const MappingCase& c = GetParam();
    std::vector<std::string> args{phantomPath, "-o", folder + "/out.png", "--raw",
                                  folder + "/out.rgba"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;

    VolData volume;
    ASSERT_TRUE(volume.loadFile(phantomPath));
    // The case is const, so a copy supplies the writable array that data() points to.
    std::vector<ControlPoint> points = c.points;
    // With -1 the table that loadFile left in the volume stays in use, as it does in a run without
    // --range or --point.
    if (c.rangeStart >= 0) {
        volume.buildTransferTable(c.rangeStart, c.rangeEnd, points.data(), int(points.size()));
    }
    RayCaster* caster = RayCaster::instance();
    // The caster is a shared single instance and is given the address of a local volume, so it
    // must be destroyed before this function returns.
    caster->setVolume(&volume);
    caster->setImageSize(c.width, c.height);
    caster->setMode(c.mode);
    caster->setStepSize(c.step);
    caster->setHitValue(c.hitValue);
    caster->setTrilinear(c.trilinear);
    caster->setLight(c.light);
    // Rotations do not commute, so they are applied in the order of the command line.
    for (const Vector4& rotation : c.rotations) caster->rotate(rotation);
    caster->setCropBox(c.crop);
    caster->setClipPlane(c.clip);
    caster->generateImage(false);
    // The pixels are copied out now because the caster may render a second time below, and the
    // comparison must hold the first picture.
    const std::string expected(reinterpret_cast<const char*>(caster->getImage()),
                               size_t(c.width) * size_t(c.height) * 4);
    // A crop changes the picture: the comparison would see a crop left out.
    std::string uncropped;
    // Guards against a case whose crop or plane cuts away nothing visible: then the program could
    // ignore the option and still match. The picture is rendered again with both switched off and
    // has to differ.
    if (!(c.crop == CropBox()) || c.clip.enabled) {
        caster->setCropBox(CropBox());
        caster->setClipPlane(ClipPlane());
        caster->generateImage(false);
        uncropped.assign(reinterpret_cast<const char*>(caster->getImage()), expected.size());
        // This check does not return on failure, so the caster is still destroyed on the next
        // line.
        EXPECT_NE(uncropped, expected);
    }
    // Besides dropping the link to the local volume, this makes the next case start from a new
    // instance, without the rotations, box or plane set here.
    RayCaster::destroyInstance();
    // Comparing inside EXPECT_TRUE keeps a failure message short; EXPECT_EQ would print both
    // buffers, 65536 bytes each for a 128 x 128 picture.
    EXPECT_TRUE(readFile(folder + "/out.rgba") == expected) << "raw output differs";
}

namespace {
// Stores the colour unchanged, so callers pass it with red in the lowest byte. The command line's
// e6aa8c (red e6, green aa, blue 8c) is written here as 0x8caae6.
ControlPoint point(int density, float alpha, uint32_t colourRef) {
    ControlPoint p;
    p.density = density;
    p.alpha = alpha;
    p.colour = colourRef;
    return p;
}
}  // namespace

// The first case records the program's defaults: first hit, 128 x 128, step 1, hit value 2047, no
// interpolation or light. Changing a default makes it fail. The later cases repeat the defaults
// they do not override. Crop bounds include both ends: 8:8 keeps one layer, and 0:23 spans all 24
// voxels.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderCommandMappingTest,
    ::testing::Values(
        MappingCase{"Defaults", {}, 1, 128, 128, 1.0f, 2047, false, false, {}, {}, -1, -1},
        MappingCase{
            "ModeNamesAndSize",
            {"--mode", "max-intensity", "--width", "30", "--height", "18", "--step", "0.75"},
            2,
            30,
            18,
            0.75f,
            2047,
            false,
            false,
            {},
            {},
            -1,
            -1},
        MappingCase{"IntegerModeSevenIsFirstHit",
                    {"--mode", "7", "--size", "24", "--hit-value", "900", "--trilinear", "--light"},
                    1,
                    24,
                    24,
                    1.0f,
                    900,
                    true,
                    true,
                    {},
                    {},
                    -1,
                    -1},
        // Rotations apply in the order given; colours RRGGBB become red-lowest colour values.
        MappingCase{"RotationsAndPoints",
                    {"--mode", "3", "--size", "32", "--rotate", "1,0,0,-1.2", "--rotate",
                     "0,1,0,0.6", "--point", "2000:0.4:dc2828", "--point", "1050:0.05:e6aa8c",
                     "--point", "3000:0.9:fffff0", "--range", "900:4000"},
                    3,
                    32,
                    32,
                    1.0f,
                    2047,
                    false,
                    false,
                    {{1, 0, 0, -1.2f}, {0, 1, 0, 0.6f}},
                    {point(2000, 0.4f, 0x2828dc), point(1050, 0.05f, 0x8caae6),
                     point(3000, 0.9f, 0xf0ffff)},
                    900,
                    4000},
        MappingCase{"RangeAlone",
                    {"--mode", "2", "--size", "20", "--range", "1000:3500"},
                    2,
                    20,
                    20,
                    1.0f,
                    2047,
                    false,
                    false,
                    {},
                    {},
                    1000,
                    3500},
        // A range of one density is allowed (START <= END), also at both ends of the table.
        MappingCase{"RangeOfOneDensity",
                    {"--mode", "3", "--size", "16", "--trilinear", "--range", "1000:1000"},
                    3,
                    16,
                    16,
                    1.0f,
                    2047,
                    true,
                    false,
                    {},
                    {},
                    1000,
                    1000},
        MappingCase{"RangeOfDensityZero",
                    {"--mode", "2", "--size", "16", "--range", "0:0"},
                    2,
                    16,
                    16,
                    1.0f,
                    2047,
                    false,
                    false,
                    {},
                    {},
                    0,
                    0},
        MappingCase{"RangeOfTheTopDensity",
                    {"--mode", "2", "--size", "16", "--range", "4095:4095"},
                    2,
                    16,
                    16,
                    1.0f,
                    2047,
                    false,
                    false,
                    {},
                    {},
                    4095,
                    4095},
        // The crop box and the plane (voxel coordinates, turning with the volume), also with
        // the box's bounds at the volume's last voxels.
        MappingCase{"CropAndClip",
                    {"--mode", "3", "--size", "32", "--trilinear", "--rotate", "0,1,0,0.6",
                     "--crop", "3:23,0:17,2:15", "--clip", "1,-0.5,0.25,14.5"},
                    3,
                    32,
                    32,
                    1.0f,
                    2047,
                    true,
                    false,
                    {{0, 1, 0, 0.6f}},
                    {},
                    -1,
                    -1,
                    {3, 23, 0, 17, 2, 15},
                    {true, 1.0f, -0.5f, 0.25f, 14.5f}},
        MappingCase{"CropOneVoxelLayer",
                    {"--mode", "1", "--size", "24", "--hit-value", "300", "--rotate", "1,0,0,0.5",
                     "--crop", "0:23,0:23,8:8"},
                    1,
                    24,
                    24,
                    1.0f,
                    300,
                    false,
                    false,
                    {{1, 0, 0, 0.5f}},
                    {},
                    -1,
                    -1,
                    {0, 23, 0, 23, 8, 8}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Hostile input and outputs --------------------------------------------------------------

TEST_F(RenderCommandTest, SmallestStepAndTheSampleBoundAreAccepted) {
    // 0.001 itself is allowed; at 64 x 64 rays the estimate stays below the bound.
    const ProcessResult r = run({phantomPath, "-o", folder + "/out.png", "--step", "0.001",
                                 "--size", "8", "--mode", "max-intensity"});
    // Size 8 gives 64 rays of up to 37525 samples each, about 2.4 million in total, so the step
    // limit is what this run tests, not the sample bound.
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(RenderCommandTest, TheSampleEstimateIsInTheMessage) {
    // 24 x 24 x 16 voxels: a diagonal of 37.52 voxels, up to ceil(37.52 / 0.001) + 1 = 37525
    // samples per ray; 2048 x 2048 rays of them make 1.57e+11.
    const ProcessResult r =
        run({phantomPath, "-o", folder + "/out.png", "--step", "0.001", "--size", "2048"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    // The message must show both the product and its factors, rounded to three digits: 37525
    // appears as 3.75e+04.
    EXPECT_NE(r.err.find("up to 1.57e+11 samples (2048 x 2048 rays of up to 3.75e+04 samples"),
              std::string::npos)
        << r.err;
    // The limit has to be printed as well as the estimate. "1.57e+11" does not contain "1e+11", so
    // the estimate alone cannot satisfy this search.
    EXPECT_NE(r.err.find("1e+11"), std::string::npos) << r.err;
    EXPECT_TRUE(outputs().empty());
}

TEST_F(RenderCommandTest, ANamedPipeAsVolumeIsRefusedAtOnce) {
    const std::string pipe = folder + "/pipe.dat";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opening a pipe for reading normally waits for a writer, and there is none here. The time
    // limit turns such a wait into a failure, since timeout reports a status other than 2 when it
    // has to stop the program.
    const ProcessResult r =
        process_run::run("timeout 60", TESSARON_RENDER_BIN, {pipe, "-o", folder + "/out.png"}, folder);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("named pipe"), std::string::npos) << r.err;
}

TEST_F(RenderCommandTest, ALoadIntoVolDataRefusesANamedPipeWithoutBlocking) {
    const std::string pipe = folder + "/pipe.dat";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    VolData volume;
    // This call runs inside the test process with no time limit around it, so a load that waited
    // for a writer would hang the whole test program.
    EXPECT_FALSE(volume.loadFile(pipe));
}

// The dimensions are in x, y, z order, and at least one of them is 1 in each case.
struct ThinCase {
    const char* name;
    int dims[3];
};

class RenderCommandThinTest : public RenderCommandTest,
                              public ::testing::WithParamInterface<ThinCase> {};

TEST_P(RenderCommandThinTest, AVolumeOneVoxelThickRendersWithAWarning) {
    const int* d = GetParam().dims;
    const std::string path = folder + "/thin.dat";
    // The first factor is widened to size_t so that the whole product is computed in that type.
    // The uniform density 3000 is above the default hit value of 2047, so an empty picture would
    // not be down to the density.
    ASSERT_TRUE(writeVolumeFile(path, d[0], d[1], d[2],
                                std::vector<int16_t>(size_t(d[0]) * d[1] * d[2], 3000)));
    const ProcessResult r = run({path, "-o", folder + "/out.png", "--size", "8"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Exactly one line on standard error together with status 0: the condition is a warning, and
    // the picture is still written.
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("warning: volume '" + path + "' is " + std::to_string(d[0]) + " x " +
                         std::to_string(d[1]) + " x " + std::to_string(d[2]) +
                         " voxels: a volume one voxel thick along an axis has no extent to cast "
                         "through"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(folder + "/out.png"));
}

// The cases are thin along z only, along all three axes, along y and z, and along y only, so the
// warning cannot depend on one particular axis.
INSTANTIATE_TEST_SUITE_P(Cases, RenderCommandThinTest,
                         ::testing::Values(ThinCase{"OneSlice", {64, 64, 1}},
                                           ThinCase{"OneVoxel", {1, 1, 1}},
                                           ThinCase{"OneRowOfTheLargestSide", {32767, 1, 1}},
                                           ThinCase{"ThinInY", {8, 1, 8}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderCommandTest, AnOutputIsNeverTheVolumeOrTheOtherOutput) {
    const std::string original = readFile(phantomPath);
    // A hard link is the same file under an unrelated name, so comparing path text cannot reveal
    // it; the files themselves have to be compared.
    fs::create_hard_link(phantomPath, folder + "/alias.dat");
    const std::string png = folder + "/a.png";
    // The last two cases name one output twice, the second time spelled with "./". That file does
    // not exist yet, so here the paths must be resolved rather than existing files compared.
    const std::vector<std::vector<std::string>> cases = {
        {phantomPath, "-o", phantomPath},
        {phantomPath, "-o", folder + "/out.png", "--raw", phantomPath},
        {phantomPath, "-o", folder + "/alias.dat"},
        {phantomPath, "-o", png, "--raw", png},
        {phantomPath, "-o", png, "--raw", folder + "/./a.png"},
    };
    for (const std::vector<std::string>& args : cases) {
        const ProcessResult r = run(args);
        // args[2] is the value of -o, which tells the cases apart in a failure message.
        EXPECT_EQ(r.status, 2) << args[2];
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("same file"), std::string::npos) << r.err;
    }
    // The refusal has to come before anything is opened for writing: the volume must keep its
    // bytes, and no PNG may appear beside the link.
    EXPECT_EQ(readFile(phantomPath), original);
    std::vector<std::string> left = outputs();
    EXPECT_EQ(left, std::vector<std::string>{"alias.dat"});
}

TEST_F(RenderCommandTest, SpecialFilesAsOutputAreWrittenInPlaceOrRefused) {
    const std::string device = folder + "/null";
    // Creates a copy of the Linux null device inside the test folder. Making a device node needs
    // the matching privilege, so without it the test stops here.
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    // Both outputs name the same device and are accepted, unlike two outputs naming the same
    // regular file, which are refused.
    ProcessResult r = run({phantomPath, "-o", device, "--raw", device, "--size", "8"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The node must still be a device afterwards. Writing a temporary file and renaming it over
    // the output would have replaced it with a regular file.
    EXPECT_TRUE(fs::is_character_file(device));
    const std::string pipe = folder + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opening a pipe for writing normally waits for a reader, so this run has a time limit too.
    r = process_run::run("timeout 60", TESSARON_RENDER_BIN, {phantomPath, "-o", pipe}, folder);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no reader"), std::string::npos) << r.err;
    fs::create_directory(folder + "/sub");
    // The PNG path is usable and only the raw path is a folder, so out.png must be missing from
    // the list below.
    r = run({phantomPath, "-o", folder + "/out.png", "--raw", folder + "/sub"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("folder"), std::string::npos) << r.err;
    std::vector<std::string> left = outputs();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"null", "pipe", "sub"}));
}

TEST_F(RenderCommandTest, ALongValidOutputNameIsWritten) {
    // Linux file systems commonly allow 255 bytes in a name. With 254 used, a temporary name made
    // by adding a suffix to this one would be too long, although the output name itself is valid.
    const std::string name = std::string(250, 'p') + ".png";  // 254 characters
    const ProcessResult r = run({phantomPath, "-o", folder + "/" + name, "--size", "8"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(outputs(), std::vector<std::string>{name});
}

TEST_F(RenderCommandTest, OnAFullDiskNeitherOutputRemains) {
    // A small memory file system where this process may mount one; else a file size limit.
    const std::string small = folder + "/small";
    fs::create_directory(small);
    // Mounting usually needs root, and system returns 0 only if it worked. The error text is
    // discarded because failure just selects the other method.
    const bool mounted =
        std::system(("mount -t tmpfs -o size=64k tmpfs " + quote(small) + " 2>/dev/null").c_str()) == 0;
    // The PNG of a composite 256 x 256 picture fits; its raw buffer (256 KiB) does not.
    const ProcessResult r = process_run::run(
        mounted ? "" : "ulimit -f 128;", TESSARON_RENDER_BIN,
        {phantomPath, "-o", small + "/a.png", "--raw", small + "/a.rgba", "--size", "256",
         "--mode", "composite"},
        folder);
    // The names are collected before unmounting because the files vanish with the mount. The
    // unmount comes before the checks, so the folder can be deleted in TearDown whatever they
    // find.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(small)) left.push_back(entry.path().filename());
    if (mounted) std::system(("umount " + quote(small)).c_str());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("a.rgba"), std::string::npos) << r.err;
    // The two methods fail with different system errors: a full file system in one case, the
    // process's file size limit in the other.
    EXPECT_NE(r.err.find(mounted ? "No space left on device" : "File too large"),
              std::string::npos)
        << r.err;
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(left.empty()) << left.front();
}

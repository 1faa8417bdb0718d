// tessaron-render --settings and --orbit, run as a process: a settings file gives the picture of
// the same explicit options, options after it override it and those before it give way; frame k
// of an orbit is the single picture turned by k / N of a full turn; bad files and patterns are
// refused with nothing written.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "Phantom.h"
#include "PngImage.h"
#include "ProcessRun.h"
#include "RayCaster.h"
#include "SettingsFile.h"

namespace fs = std::filesystem;

namespace {

using process_run::ProcessResult;

// The explicit options that say what the test's settings file says.
const std::vector<std::string> kExplicit = {"--mode",      "composite",
                                            "--size",      "40",
                                            "--step",      "0.5",
                                            "--hit-value", "1000",
                                            "--trilinear", "--light",
                                            "--range",     "200:3500",
                                            "--point",     "900:0:000000",
                                            "--point",     "1100:0.05:e6aa8c",
                                            "--point",     "1950:0.3:dc2828",
                                            "--point",     "3000:0.9:fffff0",
                                            "--rotate",    "1,0,0,0.4",
                                            "--rotate",    "0,1,0,-0.7"};

// Nine significant digits are enough for a float to come back unchanged when the text is parsed,
// so axis and angle reach the program without a rounding error: 0.1f becomes 0.100000001.
std::string formatFloat(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(value));
    return text;
}

// Each test gets a folder with a small volume, head.dat, and the file s.json, which holds the same
// values as the settings member. render() runs the program and reads the picture back; files()
// shows what a run left beside these two inputs. The parameterized fixtures below derive from this
// one and use the same folder layout.
class RenderCommandSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "tessaron-sequence-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        volumePath = folder + "/head.dat";
        ASSERT_TRUE(writeVolumeFile(volumePath, 24, 24, 16, generatePhantom(24, 24, 16)));
        settingsPath = folder + "/s.json";
        settings = testSettings();
        ASSERT_TRUE(writeText(settingsPath, SettingsFile::toText(settings)));
    }
    void TearDown() override { fs::remove_all(folder); }

    // What kExplicit says, the view formed by the same two rotations the ray caster performs.
    static RenderSettings testSettings() {
        RenderSettings s;
        s.mode = 3;
        s.imageSize = 64;  // differs from --size 40: the explicit runs give the size themselves
        s.stepSize = 0.5f;
        s.hitValue = 1000;
        s.trilinear = true;
        s.light = true;
        s.range = {200, 3500};
        // The colour bytes stand in the reverse order of the option's hex digits: e6aa8c on the
        // command line is 0x8CAAE6 here. Density and alpha repeat the --point values.
        const struct {
            int density;
            uint32_t colour;
            float alpha;
        } points[] = {{900, 0x000000, 0.0f},
                      {1100, 0x8CAAE6, 0.05f},
                      {1950, 0x2828DC, 0.3f},
                      {3000, 0xF0FFFF, 0.9f}};
        for (const auto& p : points) {
            ControlPoint cp;
            cp.density = p.density;
            cp.colour = p.colour;
            cp.alpha = p.alpha;
            s.points.push_back(cp);
        }
        // The ray caster is one shared instance that collects rotations, so the two calls come in
        // the order of the --rotate options. The view is taken out before the instance is
        // destroyed, and destroying it keeps these rotations from adding to those of the next
        // SetUp.
        RayCaster* caster = RayCaster::instance();
        caster->rotate(Vector4(1.0f, 0.0f, 0.0f, 0.4f));
        caster->rotate(Vector4(0.0f, 1.0f, 0.0f, -0.7f));
        s.view = RenderSettings::viewBlock(caster->getViewMatrix());
        RayCaster::destroyInstance();
        return s;
    }

    static bool writeText(const std::string& path, const std::string& text) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        // fclose stands first, so the file is closed after a short write too. Its result counts
        // because buffered data may fail to reach the disk as late as here.
        return std::fclose(f) == 0 && ok;
    }

    ProcessResult run(const std::vector<std::string>& args) const {
        return process_run::run("", TESSARON_RENDER_BIN, args, folder);
    }

    // Renders volume + args into name and returns the picture (empty on failure).
    PngImage render(const std::string& name, std::vector<std::string> args) const {
        // Volume and output go in front, so the caller's options keep their order among
        // themselves, which is what the override tests examine.
        args.insert(args.begin(), {volumePath, "-o", folder + "/" + name});
        const ProcessResult r = run(args);
        PngImage picture;
        // An EXPECT, because an ASSERT cannot be used in a function that returns a value; after a
        // failure the test goes on with the default picture.
        EXPECT_EQ(r.status, 0) << r.err;
        if (r.status == 0) {
            EXPECT_TRUE(picture.read(folder + "/" + name));
        }
        return picture;
    }

    // The two inputs are left out, so an empty list means that the run left nothing behind. Hidden
    // names are included, which makes a forgotten temporary file count as well.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename();
            if (name != "head.dat" && name != "s.json") names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string folder, volumePath, settingsPath;
    RenderSettings settings;
};

void expectSamePicture(const PngImage& a, const PngImage& b, const std::string& what) {
    EXPECT_EQ(a.width, b.width) << what;
    EXPECT_EQ(a.height, b.height) << what;
    EXPECT_EQ(a.channels, b.channels) << what;
    // Compared as a bool, so that a mismatch prints one sentence and not thousands of bytes.
    EXPECT_TRUE(a.pixels == b.pixels) << what << ": the pixels differ";
}

// Pixels that are not black: the picture shows something.
int litPixels(const PngImage& picture) {
    // A pixel counts when one of its first three bytes is not zero; a fourth channel is stepped
    // over. An empty picture gives 0, which fails the minimum that the callers demand.
    int lit = 0;
    for (size_t i = 0; i + 2 < picture.pixels.size(); i += size_t(picture.channels)) {
        lit += (picture.pixels[i] | picture.pixels[i + 1] | picture.pixels[i + 2]) != 0;
    }
    return lit;
}

// The list with the value of option replaced (each option may be given once).
std::vector<std::string> with(std::vector<std::string> args, const std::string& option,
                              const std::string& value) {
    // The value is the element after the option: asking for --size finds it at index 2 of
    // kExplicit and changes index 3. An option that is not in the list changes nothing. A flag
    // without a value, such as --light, must not be passed, as the element after it would be
    // overwritten.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == option) args[i + 1] = value;
    }
    return args;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(RenderCommandSequenceTest, SettingsFileGivesThePictureOfTheSameOptions) {
    // The file's own size: the explicit options with --size 64.
    std::vector<std::string> explicitArgs = kExplicit;
    // Index 3 is the value of --size, so the order of kExplicit's first four elements matters
    // here, in the crop test and in the WidthAfter case.
    explicitArgs[3] = "64";
    const PngImage fromFile = render("file.png", {"--settings", settingsPath});
    const PngImage fromOptions = render("options.png", explicitArgs);
    expectSamePicture(fromFile, fromOptions, "--settings vs explicit options");
    EXPECT_EQ(fromFile.width, 64);
    // More than 409 of the 4096 pixels must be lit; two black pictures would also be equal and
    // pass the comparison above.
    EXPECT_GT(litPixels(fromFile), 64 * 64 / 10) << "the picture must show the volume";
}

// The file's crop box and plane give the picture of --crop and --clip; a --crop or --clip after
// the file replaces the file's, one before it gives way. A box in the file may reach beyond the
// volume (it is cut to the volume), which --crop refuses.
TEST_F(RenderCommandSequenceTest, CropAndClipOfTheFileAndTheirOverrides) {
    RenderSettings cut = settings;
    // Lower and upper bound for each axis in turn. The volume has 24 voxels along the second axis,
    // so 1000 is cut to the last index, 23, and the box equals --crop 3:20,2:23,1:14.
    cut.crop = {3, 20, 2, 1000, 1, 14};
    // The first member switches the plane on; the other four are the numbers of --clip 1,0.5,0,18.
    cut.clip = {true, 1.0f, 0.5f, 0.0f, 18.0f};
    const std::string cutPath = folder + "/cut.json";
    ASSERT_TRUE(writeText(cutPath, SettingsFile::toText(cut)));
    const std::vector<std::string> fileCrop = {"--crop", "3:20,2:23,1:14"};
    const std::vector<std::string> fileClip = {"--clip", "1,0.5,0,18"};
    std::vector<std::string> explicitArgs = kExplicit;
    explicitArgs[3] = "64";
    const PngImage whole = render("whole.png", {"--settings", settingsPath});
    const PngImage fromFile = render("file.png", {"--settings", cutPath});
    expectSamePicture(fromFile,
                      render("options.png", concat(concat(explicitArgs, fileCrop), fileClip)),
                      "the file's crop and plane");
    EXPECT_FALSE(fromFile.pixels == whole.pixels) << "the crop must change the picture";
    EXPECT_GT(litPixels(fromFile), 64 * 64 / 20) << "the cropped picture must show the volume";

    // These differ from the file's box and plane, so the comparisons below tell which source won.
    const std::vector<std::string> otherCrop = {"--crop", "0:12,0:23,4:15"};
    const std::vector<std::string> otherClip = {"--clip", "0,0,1,9"};
    expectSamePicture(
        render("after.png", concat({"--settings", cutPath}, concat(otherCrop, otherClip))),
        render("afterOptions.png", concat(concat(explicitArgs, otherCrop), otherClip)),
        "--crop and --clip after the file");
    expectSamePicture(
        render("before.png", concat(concat(otherCrop, otherClip), {"--settings", cutPath})),
        fromFile, "--crop and --clip before the file");
    // A file without a box or plane cuts nothing, also after --crop and --clip before it.
    expectSamePicture(
        render("plain.png", concat(concat(otherCrop, otherClip), {"--settings", settingsPath})),
        whole, "a file without crop and clip");
}

// One row runs the program with args and again with expected, and wants the same picture from
// both. The string FILE in args is replaced by the path of the settings file.
struct OverrideCase {
    const char* name;
    std::vector<std::string> args;      // besides the volume and -o
    std::vector<std::string> expected;  // explicit options of the same picture
    bool differsFromFile;               // the override changes the picture
};

class RenderCommandOverrideTest : public RenderCommandSequenceTest,
                                  public ::testing::WithParamInterface<OverrideCase> {};

TEST_P(RenderCommandOverrideTest, OptionsAfterTheFileOverrideItThoseBeforeGiveWay) {
    const OverrideCase& c = GetParam();
    std::vector<std::string> args;
    // The table is built before a test has its folder, so the path is filled in here.
    for (const std::string& a : c.args) args.push_back(a == "FILE" ? settingsPath : a);
    const PngImage picture = render("case.png", args);
    const PngImage expected = render("expected.png", c.expected);
    expectSamePicture(picture, expected, c.name);
    // Size 40 matches the cases that must differ from the file's picture; with another size the
    // pixel counts would differ and the check below would pass without the override having any
    // effect.
    const PngImage fileAlone = render("file.png", {"--settings", settingsPath, "--size", "40"});
    if (c.differsFromFile) {
        EXPECT_FALSE(picture.pixels == fileAlone.pixels) << "the case must change the picture";
    }
}

// kExplicit without --light, written out because with() replaces values and cannot take out a
// flag.
const std::vector<std::string> kNoLight = {
    "--mode",          "composite", "--size",           "40",       "--step",          "0.5",
    "--hit-value",     "1000",      "--trilinear",      "--range",  "200:3500",        "--point",
    "900:0:000000",    "--point",   "1100:0.05:e6aa8c", "--point",  "1950:0.3:dc2828", "--point",
    "3000:0.9:fffff0", "--rotate",  "1,0,0,0.4",        "--rotate", "0,1,0,-0.7"};
// kSettingsNoPoints and kRotations are the start and the end of kExplicit; a case with its own
// point puts it between them, so that nothing but the control points differs.
const std::vector<std::string> kRotations = {"--rotate", "1,0,0,0.4", "--rotate", "0,1,0,-0.7"};
const std::vector<std::string> kSettingsNoPoints = {
    "--mode",      "composite", "--size",      "40",      "--step",  "0.5",
    "--hit-value", "1000",      "--trilinear", "--light", "--range", "200:3500"};

// Objects at namespace scope in one source file are initialized from top to bottom, so kExplicit
// and the lists above must stay in front of this table. WidthAfter keeps elements 0 and 1 of
// kExplicit, puts --width 40 --height 64 in place of elements 2 and 3 and appends the rest: the
// height, not given after the file, stays the file's 64. In the Before cases expected carries the
// file's value, for example size 64 although 40 was given first.
const OverrideCase kOverrideCases[] = {
    {"SizeAfter", {"--settings", "FILE", "--size", "40"}, kExplicit, false},
    {"ModeAfter",
     {"--settings", "FILE", "--size", "40", "--mode", "max-intensity"},
     with(kExplicit, "--mode", "max-intensity"),
     true},
    {"ModeBefore",
     {"--mode", "max-intensity", "--settings", "FILE", "--size", "40"},
     kExplicit,
     false},
    {"SizeBefore", {"--size", "40", "--settings", "FILE"}, with(kExplicit, "--size", "64"), false},
    {"WidthAfter",
     {"--settings", "FILE", "--width", "40"},
     concat(std::vector<std::string>(kExplicit.begin(), kExplicit.begin() + 2),
            concat({"--width", "40", "--height", "64"},
                   std::vector<std::string>(kExplicit.begin() + 4, kExplicit.end()))),
     false},
    {"StepAfter",
     {"--settings", "FILE", "--size", "40", "--step", "2"},
     with(kExplicit, "--step", "2"),
     true},
    {"HitValueAfterInFirstHit",
     {"--settings", "FILE", "--size", "40", "--mode", "first-hit", "--hit-value", "2500"},
     with(with(kExplicit, "--mode", "first-hit"), "--hit-value", "2500"),
     true},
    {"NoLightAfter", {"--settings", "FILE", "--size", "40", "--no-light"}, kNoLight, true},
    {"LightBefore", {"--no-light", "--settings", "FILE", "--size", "40"}, kExplicit, false},
    {"PointsAfterReplaceTheFilesPoints",
     {"--settings", "FILE", "--size", "40", "--point", "1500:0.4:ff8000"},
     concat(concat(kSettingsNoPoints, {"--point", "1500:0.4:ff8000"}), kRotations),
     true},
    {"PointsBefore",
     {"--point", "1500:0.4:ff8000", "--settings", "FILE", "--size", "40"},
     kExplicit,
     false},
    {"RangeAfter",
     {"--settings", "FILE", "--size", "40", "--range", "1000:3000"},
     with(kExplicit, "--range", "1000:3000"),
     true},
    {"RotateAfterTurnsTheFilesViewFurther",
     {"--settings", "FILE", "--size", "40", "--rotate", "0,0,1,0.3"},
     concat(kExplicit, {"--rotate", "0,0,1,0.3"}),
     true},
    {"RotateBefore",
     {"--rotate", "0,0,1,0.3", "--settings", "FILE", "--size", "40"},
     kExplicit,
     false},
};

// The case's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, RenderCommandOverrideTest, ::testing::ValuesIn(kOverrideCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadSettingsCase {
    const char* name;
    const char* text;  // file contents; null: no file
    // A part of the reason as the program words it, in German for these cases, so a change of that
    // wording must be followed in the table.
    const char* mentions;
};

class RenderCommandBadSettingsTest : public RenderCommandSequenceTest,
                                     public ::testing::WithParamInterface<BadSettingsCase> {};

TEST_P(RenderCommandBadSettingsTest, IsRefusedWithTheReasonAndWritesNothing) {
    const BadSettingsCase& c = GetParam();
    const std::string path = folder + "/bad.json";
    if (c.text) {
        ASSERT_TRUE(writeText(path, c.text));
    }
    const ProcessResult r = run({volumePath, "-o", folder + "/out.png", "--settings", path});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("settings '" + path + "' refused"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    // The test's own file goes first, so that files() shows what the program wrote; in the Missing
    // case there is nothing to remove and remove just returns false.
    fs::remove(path);
    EXPECT_TRUE(files().empty()) << "nothing may be written";
}

// LaterVersion and FieldMissing differ in the version number alone: 2 is refused for itself, while
// 1 gets as far as the complaint about a missing field.
const BadSettingsCase kBadSettingsCases[] = {
    {"Missing", nullptr, "kann nicht gelesen werden"},
    {"NotJson", "mode = composite", "Kein gültiges JSON"},
    {"LaterVersion", R"({"format": "tessaron-settings", "version": 2})", "Version 2"},
    {"FieldMissing", R"({"format": "tessaron-settings", "version": 1})", "fehlt"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RenderCommandBadSettingsTest,
                         ::testing::ValuesIn(kBadSettingsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A preset carries no view: the rotations given before it stay, and it sets all the rest.
TEST_F(RenderCommandSequenceTest, PresetWithoutViewKeepsTheRotationsBeforeIt) {
    RenderSettings preset = settings;
    // With a view in the file the rotations given before it would be lost, as the RotateBefore
    // case expects. No --rotate follows the file below, so the turned view can come from the
    // earlier options alone.
    preset.hasView = false;
    const std::string presetPath = folder + "/preset.json";
    ASSERT_TRUE(writeText(presetPath, SettingsFile::toText(preset)));
    const PngImage picture =
        render("preset.png", {"--rotate", "1,0,0,0.4", "--rotate", "0,1,0,-0.7", "--settings",
                              presetPath, "--size", "40"});
    expectSamePicture(picture, render("explicit.png", kExplicit), "preset after rotations");
    fs::remove(presetPath);
}

TEST_F(RenderCommandSequenceTest, OrbitFrameKIsTheSinglePictureTurnedByKOfNTurns) {
    constexpr int kFrames = 5;
    const ProcessResult r = run({volumePath, "--settings", settingsPath, "--size", "40", "--orbit",
                                 std::to_string(kFrames), "-o", folder + "/frame_%03d.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole list is compared: numbers start at 0 and have three digits, and a stray file would
    // fail it too.
    EXPECT_EQ(files(), (std::vector<std::string>{"frame_000.png", "frame_001.png", "frame_002.png",
                                                 "frame_003.png", "frame_004.png"}));
    // The orbit turns about the picture's vertical axis: the view's column 1.
    const Matrix4 view = settings.viewMatrix();
    // Rows 0 to 2 of that column as text, the first three numbers of --rotate; the loop appends
    // the angle as the fourth.
    const std::string axis = formatFloat(view.at(0, 1)) + "," + formatFloat(view.at(1, 1)) + "," +
                             formatFloat(view.at(2, 1));
    std::vector<PngImage> frames;
    for (int k = 0; k < kFrames; ++k) {
        PngImage frame;
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%03d.png", k);
        ASSERT_TRUE(frame.read(folder + name));
        // With 5 frames, frame 1 stands at about 1.2566 and frame 4 at about 5.0265, so the full
        // turn, which would repeat frame 0, is not among them. The product is formed in double and
        // rounded to float once.
        const float angle = float(2.0 * std::numbers::pi * k / kFrames);
        // --rotate follows --settings and so turns the file's view further. single.png is
        // overwritten in each round; the list of files was checked before it appeared.
        const PngImage single = render("single.png", {"--settings", settingsPath, "--size", "40",
                                                      "--rotate", axis + "," + formatFloat(angle)});
        expectSamePicture(frame, single, "frame " + std::to_string(k));
        EXPECT_GT(litPixels(frame), 40 * 40 / 10) << "frame " << k;
        frames.push_back(frame);
    }
    const PngImage unturned = render("unturned.png", {"--settings", settingsPath, "--size", "40"});
    expectSamePicture(frames[0], unturned, "frame 0 is the settings' own view");
    EXPECT_FALSE(frames[1].pixels == frames[0].pixels) << "the frames must turn";
}

// On a terminal (script(1) gives the program one), the whole orbit shows one bar that only
// moves forward and ends at 100%, not one bar per frame.
TEST_F(RenderCommandSequenceTest, OrbitShowsOneProgressBarOnATerminal) {
    // script takes the command as one string for a shell, so each part is quoted on its own; a
    // blank in a path would otherwise split it.
    std::string command = process_run::quote(TESSARON_RENDER_BIN);
    for (const std::string& a : {volumePath, std::string("--settings"), settingsPath,
                                 std::string("--size"), std::string("32"), std::string("--orbit"),
                                 std::string("4"), std::string("-o"), folder + "/f%d.png"}) {
        command += " " + process_run::quote(a);
    }
    // The option -e makes script return the program's own exit status, so the check below notices
    // a failed render; /dev/null takes the recording.
    const ProcessResult r = process_run::run("", "script", {"-qec", command, "/dev/null"}, folder);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Each bar is one line: redraws with carriage returns, a line feed at its end.
    std::vector<std::string> bars;
    size_t begin = 0;
    // Splits at line feeds; a last line without one runs to the end of the text, and begin then
    // lies past the end, which stops the loop.
    while (begin < r.out.size()) {
        size_t end = r.out.find('\n', begin);
        if (end == std::string::npos) end = r.out.size();
        const std::string line = r.out.substr(begin, end - begin);
        if (line.find("Generating") != std::string::npos) bars.push_back(line);
        begin = end + 1;
    }
    ASSERT_EQ(bars.size(), 1u) << r.out;
    EXPECT_NE(bars[0].find("Generating 4 frames..."), std::string::npos) << bars[0];
    // Starting at -1 lets a first reading of 0% pass, and fails the final check if no percentage
    // is found at all.
    int last = -1;
    for (size_t at = bars[0].find('%'); at != std::string::npos; at = bars[0].find('%', at + 1)) {
        // The number is read from the three characters before the sign, which must exist; atoi
        // skips blanks in front, so "  5" gives 5 and "100" gives 100.
        const int percent = std::atoi(bars[0].substr(at - 3, 3).c_str());
        EXPECT_GE(percent, last) << bars[0];
        last = percent;
    }
    EXPECT_EQ(last, 100);
}

struct BadOrbitCase {
    const char* name;
    std::vector<std::string> args;
    const char* mentions;
};

class RenderCommandBadOrbitTest : public RenderCommandSequenceTest,
                                  public ::testing::WithParamInterface<BadOrbitCase> {};

TEST_P(RenderCommandBadOrbitTest, IsRefusedWithTheReasonAndWritesNothing) {
    std::vector<std::string> args{volumePath, "--size", "16"};
    for (const std::string& a : GetParam().args) {
        // rfind with position 0 matches at the start alone, so OUT/f%d.png becomes f%d.png in the
        // test's folder, while --orbit and 3 pass unchanged.
        args.push_back(a.rfind("OUT/", 0) == 0 ? folder + "/" + a.substr(4) : a);
    }
    const ProcessResult r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(GetParam().mentions), std::string::npos) << r.err;
    EXPECT_TRUE(files().empty()) << "nothing may be written";
}

// The first four have a pattern with no, two or unsuitable conversions. ZeroFrames has a good
// pattern but a count of 0, and WithRaw a good pattern beside a --raw output, which is refused
// together with an orbit.
const BadOrbitCase kBadOrbitCases[] = {
    {"NoFrameNumber", {"--orbit", "3", "-o", "OUT/movie.png"}, "exactly one frame number"},
    {"TwoFrameNumbers", {"--orbit", "3", "-o", "OUT/f%d_%d.png"}, "exactly one frame number"},
    {"StringConversion", {"--orbit", "3", "-o", "OUT/f%s.png"}, "only %d"},
    {"WideConversion", {"--orbit", "3", "-o", "OUT/f%100d.png"}, "only %d"},
    {"ZeroFrames", {"--orbit", "0", "-o", "OUT/f%d.png"}, "--orbit"},
    {"WithRaw", {"--orbit", "3", "-o", "OUT/f%d.png", "--raw", "OUT/r.rgba"}, "--raw"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RenderCommandBadOrbitTest, ::testing::ValuesIn(kBadOrbitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The built-in presets: each loads, names itself and renders a picture of a head phantom that
// shows the volume and differs from every other preset's; listing and naming preset files.
#include "PresetLibrary.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>

#include "Phantom.h"
#include "RayCaster.h"
#include "SettingsFile.h"
#include "VolData.h"

namespace {

// The picture a preset gives of the volume: 64 x 64, turned so that the head is seen from the
// side, at the preset's mode, filter, light, hit value and step.
std::vector<uint8_t> renderPreset(VolData& volume, const RenderSettings& s) {
    // The settings are const, so the points are copied to get a writable array for the table
    // builder.
    std::vector<ControlPoint> points = s.points;
    // The transfer table is set on the volume, which the calling test shares between presets, so
    // it is built for each preset before the image is generated.
    volume.buildTransferTable(s.range.start, s.range.end, points.data(), int(points.size()));
    RayCaster* caster = RayCaster::instance();
    caster->setVolume(&volume);
    caster->setMode(s.mode);
    caster->setTrilinear(s.trilinear);
    caster->setLight(s.light);
    caster->setHitValue(s.hitValue);
    caster->setStepSize(s.stepSize);
    caster->setImageSize(64, 64);
    // The vector carries the axis in x, y, z and the angle in w: a quarter turn about the x axis.
    caster->rotate(Vector4(1.0f, 0.0f, 0.0f, -float(std::numbers::pi / 2)));
    caster->generateImage(false);
    // The pixels, 64 * 64 * 4 = 16384 bytes, are copied out before the caster that supplied them
    // is destroyed.
    std::vector<uint8_t> image(caster->getImage(), caster->getImage() + 64 * 64 * 4);
    // Destroying the instance makes the next preset start with a new caster, so this turn does not
    // add to the next one.
    RayCaster::destroyInstance();
    return image;
}

TEST(PresetLibraryTest, BuiltInPresetsLoadAndEachRendersItsOwnPicture) {
    std::vector<std::string> errors;
    const std::vector<Preset> presets = PresetLibrary::load(TESSARON_PRESETS_DIR, &errors);
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    std::set<std::string> names;
    for (const Preset& p : presets) names.insert(p.settings.name);
    EXPECT_EQ(names,
              (std::set<std::string>{"CT Knochen", "CT Weichteile", "CT Lunge", "CT Angiographie",
                                     "MR Standard", "Maximale Intensität"}));

    const std::string path = ::testing::TempDir() + "preset-phantom.dat";
    ASSERT_TRUE(writeVolumeFile(path, 48, 48, 32, generatePhantom(48, 48, 32)));
    VolData volume;
    ASSERT_TRUE(volume.loadFile(path));
    std::filesystem::remove(path);
    // Holding whole images in a set makes byte-identical pictures collapse into one entry, which
    // the size comparison after the loop detects.
    std::set<std::vector<uint8_t>> pictures;
    for (const Preset& p : presets) {
        SCOPED_TRACE(p.settings.name);
        // A preset keeps the user's view and sets everything else.
        EXPECT_FALSE(p.settings.hasView);
        const std::vector<uint8_t> image = renderPreset(volume, p.settings);
        int lit = 0;
        std::set<uint32_t> colours;
        for (size_t i = 0; i < image.size(); i += 4) {
            // A pixel is lit when at least one of its three colour bytes is non-zero; the fourth
            // byte is ignored. More than 512 of the 4096 pixels must be lit.
            lit += (image[i] | image[i + 1] | image[i + 2]) != 0;
            // Packs the three colour bytes into one number for counting: bytes 1, 2, 3 become
            // 0x030201.
            colours.insert(image[i] | image[i + 1] << 8 | image[i + 2] << 16);
        }
        EXPECT_GT(lit, 64 * 64 / 8) << "the picture must show the volume";
        EXPECT_GT(colours.size(), 8u) << "the picture must have shading, not one flat colour";
        pictures.insert(image);
    }
    EXPECT_EQ(pictures.size(), presets.size()) << "no two presets may give the same picture";
}

class PresetFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "tessaron-presets-XXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs the string's writable
        // buffer.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(folder + "/" + name, std::ios::binary) << text;
    }
    std::string folder;
};

TEST_F(PresetFolderTest, ListsValidFilesByNameAndReportsTheOthers) {
    RenderSettings named;
    named.name = "Mein Knochen";
    named.mode = 2;
    RenderSettings nameless;
    write("b.json", SettingsFile::toText(named));
    write("a-own.json", SettingsFile::toText(nameless));
    // The unsupported version makes this the one reported file; notes.txt must appear neither as a
    // preset nor as an error.
    write("c.json", "{\"version\": 9}");
    write("notes.txt", "not a preset");
    std::vector<std::string> errors;
    const std::vector<Preset> presets = PresetLibrary::load(folder, &errors);
    ASSERT_EQ(presets.size(), 2u);
    // The order follows the file names, a-own.json before b.json. A bytewise sort of the displayed
    // names would put the capital M first.
    EXPECT_EQ(presets[0].settings.name, "a-own");  // no name: the file's
    EXPECT_EQ(presets[1].settings.name, "Mein Knochen");
    EXPECT_EQ(presets[1].settings.mode, 2);
    EXPECT_EQ(presets[1].path, folder + "/b.json");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("c.json: "), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("Version 9"), std::string::npos) << errors[0];
    // A missing folder gives an empty list, and the error list may be left out of the call.
    EXPECT_TRUE(PresetLibrary::load(folder + "/missing").empty());
}

// A run of replaced characters becomes a single hyphen, with none left at either end, so the two
// UTF-8 bytes of "ä" inside a word give one hyphen and leading dots and slashes vanish. If nothing
// remains, the result is empty, without the .json ending.
TEST(PresetLibraryTest, FileNamesFromPresetNames) {
    EXPECT_EQ(PresetLibrary::fileNameFor("CT Knochen"), "CT-Knochen.json");
    EXPECT_EQ(PresetLibrary::fileNameFor("Maximale Intensität"), "Maximale-Intensit-t.json");
    EXPECT_EQ(PresetLibrary::fileNameFor("../../etc/passwd"), "etc-passwd.json");
    EXPECT_EQ(PresetLibrary::fileNameFor("  a  b  "), "a-b.json");
    EXPECT_EQ(PresetLibrary::fileNameFor("äöü ?!"), "");
    EXPECT_EQ(PresetLibrary::fileNameFor(""), "");
}

TEST(PresetLibraryTest, BuiltInFolderOfAnInstalledProgramIsShareTessaronPresets) {
    std::string pattern = ::testing::TempDir() + "tessaron-prefix-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string prefix = pattern;
    std::filesystem::create_directories(prefix + "/bin");
    // The preset folder is expected beside bin, under the same prefix, and is created first
    // because a path without such a folder falls back to the source tree, as checked below.
    std::filesystem::create_directories(prefix + "/share/tessaron/presets");
    EXPECT_EQ(PresetLibrary::builtInFolder(prefix + "/bin/tessaron"),
              prefix + "/share/tessaron/presets");
    std::filesystem::remove_all(prefix);
    // Not installed: the source tree's folder, for a program run from its build folder.
    EXPECT_EQ(PresetLibrary::builtInFolder("/nonexistent/bin/tessaron"), TESSARON_PRESETS_DIR);
}

}  // namespace

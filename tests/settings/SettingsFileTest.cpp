// The settings file: the exact document written, a round trip that keeps every float bit for
// bit, and a table of malformed documents that are refused with their reason and change nothing.
#include "SettingsFile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Checks SettingsFile in both directions: settings become text and are read back, while edited
// copies of one valid document must be refused. Floats are compared by their bytes, which tells
// 0.0 from -0.0 where == would not. The malformed cases rely on a chain: the valid document must
// itself be accepted, each edit must really apply, and the refusal must name the expected reason
// and leave the settings as they were. The last fixture repeats the reading with real files,
// folders and a pipe.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Goes through the settings field by field, so a field added to RenderSettings is compared only
// once it is added here as well. The checks do not stop at the first difference, except for the
// point count.
void expectSameSettings(const RenderSettings& a, const RenderSettings& b) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.range, b.range);
    EXPECT_EQ(a.zoomStack, b.zoomStack);
    // Unequal counts end this helper, because the loop would otherwise index past the end of a
    // shorter b. The calling test itself carries on.
    ASSERT_EQ(a.points.size(), b.points.size());
    for (size_t i = 0; i < a.points.size(); ++i) {
        EXPECT_EQ(a.points[i].density, b.points[i].density) << "point " << i;
        EXPECT_EQ(a.points[i].colour, b.points[i].colour) << "point " << i;
        EXPECT_TRUE(sameBits(a.points[i].alpha, b.points[i].alpha))
            << "point " << i << ": " << a.points[i].alpha << " vs " << b.points[i].alpha;
    }
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.trilinear, b.trilinear);
    EXPECT_EQ(a.light, b.light);
    EXPECT_EQ(a.hitValue, b.hitValue);
    EXPECT_TRUE(sameBits(a.stepSize, b.stepSize));
    EXPECT_EQ(a.imageSize, b.imageSize);
    EXPECT_EQ(a.crop, b.crop);
    EXPECT_EQ(a.clip.enabled, b.clip.enabled);
    EXPECT_TRUE(sameBits(a.clip.nx, b.clip.nx) && sameBits(a.clip.ny, b.clip.ny) &&
                sameBits(a.clip.nz, b.clip.nz) && sameBits(a.clip.d, b.clip.d))
        << a.clip.nx << " " << a.clip.ny << " " << a.clip.nz << " " << a.clip.d << " vs "
        << b.clip.nx << " " << b.clip.ny << " " << b.clip.nz << " " << b.clip.d;
    for (int i = 0; i < 9; ++i) {
        EXPECT_TRUE(sameBits(a.view.m[i], b.view.m[i]))
            << "view[" << i << "]: " << a.view.m[i] << " vs " << b.view.m[i];
    }
}

// A view as the viewer leaves it after many drag steps: each step multiplies a rotation about
// (dy, dx, 0) from the left, so the floats carry the rounding of every step.
Matrix3 draggedView(int steps) {
    Matrix3 view;
    for (int i = 0; i < steps; ++i) {
        // dx cycles through -2 to 2 every 5 steps and dy through -1 to 2 every 4, so the drag
        // pattern repeats after 20 steps. Step 0 gives dx = -2 and dy = -1.
        const int dx = (i * 7) % 5 - 2, dy = (i * 3) % 4 - 1;
        // A drag of (0, 0) gives no axis to turn about. It occurs once in each cycle, first at i =
        // 11, where 77 % 5 - 2 and 33 % 4 - 1 are both 0.
        if (dx == 0 && dy == 0) continue;
        // The angle grows with the drag length: (-2, -1) turns by -0.01 * sqrt(5), about -0.022
        // radians.
        const float angle = -0.01f * std::sqrt(float(dx * dx + dy * dy));
        view = Matrix3::fromAxisAngle(float(dy), float(dx), 0.0f, angle) * view;
    }
    return view;
}

// Settings as an edited session holds them: alphas as the editor forms them from pixel
// positions ((h - y - 5) / h in double, stored as float), a zoom stack, a turned view.
RenderSettings editedSettings() {
    RenderSettings s;
    s.name = "Knochen (eigene)";
    // Each range must lie inside the one before it, and the current range inside the last: 0 to
    // 4095 holds 1023 to 3071, which holds 1200 to 2900. The reader refuses a stack that breaks
    // this.
    s.zoomStack = {{0, 4095}, {1023, 3071}};
    s.range = {1200, 2900};
    const int h = 78;
    const int ys[] = {70, 41, 13, 3, 55};
    // The last density, 3500, lies outside the current range of 1200 to 2900; such a point must
    // survive the round trip too.
    const int densities[] = {1250, 1500, 1800, 2400, 3500};
    const uint32_t colours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x8CAAE6, 0xF0FFFF};
    for (int i = 0; i < 5; ++i) {
        ControlPoint p;
        p.density = densities[i];
        p.colour = colours[i];
        // With h = 78 the alphas reach from 3/78 (about 0.038) at y = 70 to 70/78 (about 0.897) at
        // y = 3. None of the five is exact in binary, so a writer that prints too few digits fails
        // the bit comparison.
        p.alpha = float(double(h - ys[i] - 5) * (1.0 / h));
        s.points.push_back(p);
    }
    s.mode = 3;
    s.trilinear = true;
    s.light = true;
    s.hitValue = 1234;
    s.stepSize = float(std::atof("0.01"));
    s.imageSize = 2048;
    // After 700 rounded multiplications the matrix is no longer an exact rotation, so the reader's
    // rotation check needs enough tolerance to accept it, and must return it without straightening
    // it.
    s.view = draggedView(700);
    // A box open upwards in x (bound kept as the default) and an oblique plane whose floats
    // have long binary tails.
    s.crop = {3, INT_MAX, 0, 40, 17, 17};
    s.clip = {true, 0.1f, -2.0f / 3.0f, 1e-7f, 12.345f};
    return s;
}

TEST(SettingsFileTest, WritesTheDocumentedSchema) {
    // Only the point, mode and step are set here. The range, hit value, image size and identity
    // view in the expected text are the defaults of a new RenderSettings, and the unset name, crop
    // and clip produce no lines at all.
    RenderSettings s;
    ControlPoint p;
    p.density = 1100;
    p.colour = 0x8CAAE6;  // red e6, green aa, blue 8c
    // As a float this is about 0.0500000007, yet the document must say 0.05. The writer therefore
    // has to print the short digits that identify the float, not the digits of the value widened
    // to double.
    p.alpha = 0.05f;
    s.points.push_back(p);
    s.mode = 2;
    s.stepSize = 0.5f;
    // The whole text is compared, so key order, indentation and the final line break are part of
    // the format this test fixes.
    EXPECT_EQ(SettingsFile::toText(s),
              "{\n"
              "  \"format\": \"tessaron-settings\",\n"
              "  \"version\": 1,\n"
              "  \"transferFunction\": {\n"
              "    \"range\": [\n      0,\n      4095\n    ],\n"
              "    \"zoomStack\": [],\n"
              "    \"points\": [\n"
              "      {\n"
              "        \"density\": 1100,\n"
              "        \"colour\": \"#e6aa8c\",\n"
              "        \"alpha\": 0.05\n"
              "      }\n"
              "    ]\n"
              "  },\n"
              "  \"mode\": \"max-intensity\",\n"
              "  \"trilinear\": false,\n"
              "  \"light\": false,\n"
              "  \"hitValue\": 2047,\n"
              "  \"step\": 0.5,\n"
              "  \"imageSize\": 256,\n"
              "  \"view\": [\n    1.0,\n    0.0,\n    0.0,\n    0.0,\n    1.0,\n"
              "    0.0,\n    0.0,\n    0.0,\n    1.0\n  ]\n"
              "}\n");
}

TEST(SettingsFileTest, RoundTripKeepsEveryValueBitForBit) {
    const RenderSettings original = editedSettings();
    const std::string text = SettingsFile::toText(original);
    RenderSettings read;
    std::string error;
    ASSERT_TRUE(SettingsFile::fromText(text, read, error)) << error << "\n" << text;
    expectSameSettings(original, read);
    // Written again, the document is the same.
    EXPECT_EQ(SettingsFile::toText(read), text);
}

TEST(SettingsFileTest, EveryListValueOfTheViewerIsAccepted) {
    // Combines each listed step and image size with each of the three modes. The step is made from
    // its decimal text and narrowed to float, so a written step that the reader could not match to
    // its list again would show up here.
    for (const char* step : settings_lists::kStepSizeTexts) {
        for (int size : settings_lists::kImageSizes) {
            for (int mode = 1; mode <= 3; ++mode) {
                RenderSettings s;
                s.stepSize = float(std::atof(step));
                s.imageSize = size;
                s.mode = mode;
                RenderSettings read;
                std::string error;
                // The message names the combination, since the first refusal ends the whole test.
                ASSERT_TRUE(SettingsFile::fromText(SettingsFile::toText(s), read, error))
                    << step << " " << size << " " << mode << ": " << error;
                EXPECT_TRUE(sameBits(read.stepSize, s.stepSize));
                EXPECT_EQ(read.imageSize, size);
                EXPECT_EQ(read.mode, mode);
            }
        }
    }
}

// Replaces the first occurrence of from in text by to; the case's edit must apply.
std::string edited(const std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    // The function returns a string, so it cannot use a fatal assertion. It returns a marker
    // instead, which is not valid JSON and is therefore refused by the reader as well.
    if (at == std::string::npos) return "<edit not applicable: " + from + ">";
    // Only the first match changes, so the searched text decides which point is edited: "alpha":
    // 0.5 does not match the first point's 0.05 and reaches the second point.
    return text.substr(0, at) + to + text.substr(at + from.size());
}

// One refusal case. The name becomes part of the test's name, so it must be unique among the
// cases, and the reason must match the reader's message exactly, including its German wording.
struct MalformedCase {
    const char* name;
    std::string from;  // text of the valid document to replace ("" with to = whole document)
    std::string to;
    const char* reason;  // a part of the error text
};

// The valid document the cases edit: compact, one key per line, known values.
const char* const kValidDocument = R"({
"format": "tessaron-settings",
"version": 1,
"name": "Test",
"transferFunction": {
"range": [1023, 3071],
"zoomStack": [[0, 4095]],
"points": [
{"density": 1100, "colour": "#e6aa8c", "alpha": 0.05},
{"density": 2000, "colour": "#FF0000", "alpha": 0.5}
]
},
"mode": "composite",
"trilinear": true,
"light": false,
"hitValue": 2047,
"step": 0.25,
"imageSize": 512,
"view": [0, 0, -1, 0, 1, 0, 1, 0, 0]
})";

// count points, each followed by a comma, to put in front of the two of the valid document.
std::string extraPoints(int count) {
    std::string points;
    for (int i = 0; i < count; ++i) {
        // Densities rise in steps of 100, so 29 points end at 2800, below the limit of 4095. With
        // the two original points that makes 31, and only the count can be the cause of the
        // refusal.
        points += "{\"density\": " + std::to_string(100 * i) +
                  ", \"colour\": \"#000000\", \"alpha\": 0.5}, ";
    }
    return points;
}

// The crop and clip cases replace the image size member, so they must put it back in front of
// their own text; otherwise the document would also lack a required field. It is defined above the
// table because globals in one source file are initialised in order.
const std::string kImageSizeThen = "\"imageSize\": 512, ";
// A crop member whose x bounds are the given text (y and z valid), with its trailing comma.
std::string crop(const std::string& x) {
    // y and z stay valid, with z using equal bounds for a single layer, so a refusal can come only
    // from x.
    return "{\"x\": " + x + ", \"y\": [0, 9], \"z\": [2, 2]},";
}
// The arguments are pasted in as raw JSON, which lets a case supply a wrong type, such as 1 for
// enabled or a quoted number for d.
std::string clip(const std::string& normal, const std::string& d,
                 const std::string& enabled = "true") {
    return "\"clip\": {\"enabled\": " + enabled + ", \"normal\": " + normal + ", \"d\": " + d +
           "},";
}

// Rows change one aspect of the valid document, and many reasons include the dotted path of the
// field. Several numbers sit just beyond a conversion limit: 4294967808 is 2^32 + 512 and would
// pass as 512 if cut to 32 bits, 18446744073709551615 would become -1 as a signed 64-bit value,
// 2147483648 is INT_MAX + 1, and 1e39 fits a double but not a float. ZoomStackDeep nests eleven
// equal ranges, so depth is its only error, while ZoomNotNested has a range ending at 3071 outside
// a stack entry ending at 2000.
const MalformedCase kMalformedCases[] = {
    {"Empty", "", "", "Kein gültiges JSON"},
    {"Truncated", "\"view\": [0, 0, -1, 0, 1, 0, 1, 0, 0]\n}", "\"view\": [0, 0,",
     "Kein gültiges JSON"},
    {"TrailingComma", "\"imageSize\": 512,", "\"imageSize\": 512,,", "Kein gültiges JSON"},
    {"Comment", "\"light\": false,", "\"light\": false, // off", "Kein gültiges JSON"},
    {"RootArray", "", "[1, 2]", "JSON-Objekt"},
    {"VersionMissing", "\"version\": 1,\n", "", "\"version\": fehlt"},
    {"VersionTwo", "\"version\": 1", "\"version\": 2", "Version 2 wird nicht unterstützt"},
    {"VersionText", "\"version\": 1", "\"version\": \"1\"", "wird nicht unterstützt"},
    {"VersionFloat", "\"version\": 1", "\"version\": 1.0", "wird nicht unterstützt"},
    {"FormatOther", "\"tessaron-settings\"", "\"other\"", "\"format\""},
    {"FieldMissing", "\"hitValue\": 2047,\n", "", "\"hitValue\": fehlt"},
    {"FieldUnknown", "\"hitValue\": 2047", "\"hitvalue\": 2047", "\"hitvalue\": ist kein Feld"},
    {"NameNumber", "\"name\": \"Test\"", "\"name\": 7", "\"name\""},
    {"ModeUnknown", "\"composite\"", "\"volume\"", "\"mode\""},
    {"ModeNumber", "\"mode\": \"composite\"", "\"mode\": 3", "\"mode\""},
    {"TrilinearText", "\"trilinear\": true", "\"trilinear\": \"yes\"", "\"trilinear\""},
    {"LightNumber", "\"light\": false", "\"light\": 0", "\"light\""},
    {"HitValueAbove", "\"hitValue\": 2047", "\"hitValue\": 4095",
     "\"hitValue\": muss eine ganze Zahl von 0 bis 4094"},
    {"HitValueNegative", "\"hitValue\": 2047", "\"hitValue\": -1", "\"hitValue\""},
    {"HitValueFraction", "\"hitValue\": 2047", "\"hitValue\": 20.5", "\"hitValue\""},
    {"HitValueHuge", "\"hitValue\": 2047", "\"hitValue\": 18446744073709551615", "\"hitValue\""},
    {"StepNotInList", "\"step\": 0.25", "\"step\": 0.3", "\"step\""},
    {"StepNegative", "\"step\": 0.25", "\"step\": -1", "\"step\""},
    {"StepOverflow", "\"step\": 0.25", "\"step\": 1e39", "\"step\": muss eine endliche Zahl"},
    {"StepText", "\"step\": 0.25", "\"step\": \"0.25\"", "\"step\""},
    {"ImageSizeNotInList", "\"imageSize\": 512", "\"imageSize\": 500", "\"imageSize\""},
    {"ImageSizeFloat", "\"imageSize\": 512", "\"imageSize\": 512.0", "\"imageSize\""},
    {"ImageSizeWraps", "\"imageSize\": 512", "\"imageSize\": 4294967808", "\"imageSize\""},
    {"RangeEmpty", "\"range\": [1023, 3071]", "\"range\": [1023, 1023]",
     "\"transferFunction.range\""},
    {"RangeReversed", "\"range\": [1023, 3071]", "\"range\": [3071, 1023]",
     "\"transferFunction.range\""},
    {"RangeNegative", "\"range\": [1023, 3071]", "\"range\": [-1, 3071]",
     "\"transferFunction.range[0]\""},
    {"RangeAbove", "\"range\": [1023, 3071]", "\"range\": [1023, 4096]",
     "\"transferFunction.range[1]\""},
    {"RangeThree", "\"range\": [1023, 3071]", "\"range\": [1023, 3071, 4000]",
     "\"transferFunction.range\""},
    {"ZoomNotNested", "\"zoomStack\": [[0, 4095]]", "\"zoomStack\": [[0, 2000]]",
     "\"transferFunction.zoomStack[0]\": muss den folgenden"},
    {"ZoomStackDeep", "\"zoomStack\": [[0, 4095]]",
     "\"zoomStack\": [[0, 4095], [0, 4095], [0, 4095], [0, 4095], [0, 4095], [0, 4095], [0, 4095], "
     "[0, 4095], [0, 4095], [0, 4095], [0, 4095]]",
     "höchstens 10"},
    {"ZoomStackObject", "\"zoomStack\": [[0, 4095]]", "\"zoomStack\": {}",
     "\"transferFunction.zoomStack\""},
    {"PointsThirtyOne", "\"points\": [\n", "\"points\": [" + extraPoints(29),
     "höchstens 30 Punkte haben, hat 31"},
    {"PointDensityAbove", "\"density\": 2000", "\"density\": 4096",
     "\"transferFunction.points[1].density\""},
    {"PointAlphaAbove", "\"alpha\": 0.5", "\"alpha\": 1.5",
     "\"transferFunction.points[1].alpha\": muss zwischen 0 und 1"},
    {"PointAlphaNegative", "\"alpha\": 0.05", "\"alpha\": -0.05",
     "\"transferFunction.points[0].alpha\""},
    {"PointAlphaText", "\"alpha\": 0.5", "\"alpha\": \"0.5\"",
     "\"transferFunction.points[1].alpha\""},
    {"PointColourName", "\"#FF0000\"", "\"red\"", "\"transferFunction.points[1].colour\""},
    {"PointColourBadDigit", "\"#FF0000\"", "\"#FF000g\"", "\"transferFunction.points[1].colour\""},
    {"PointColourNoHash", "\"#FF0000\"", "\"FF0000\"", "\"transferFunction.points[1].colour\""},
    {"PointAlphaMissing", ", \"alpha\": 0.05}", "}", "\"transferFunction.points[0].alpha\": fehlt"},
    {"PointExtraField", "\"alpha\": 0.05}", "\"alpha\": 0.05, \"y\": 3}",
     "\"transferFunction.points[0].y\""},
    {"PointNotObject", "{\"density\": 1100, \"colour\": \"#e6aa8c\", \"alpha\": 0.05}", "1100",
     "\"transferFunction.points[0]\""},
    {"ViewEight", "[0, 0, -1, 0, 1, 0, 1, 0, 0]", "[0, 0, -1, 0, 1, 0, 1, 0]",
     "\"view\": muss neun Zahlen"},
    {"ViewScaled", "[0, 0, -1, 0, 1, 0, 1, 0, 0]", "[0, 0, -2, 0, 2, 0, 2, 0, 0]",
     "\"view\": ist keine Drehung"},
    {"ViewSheared", "[0, 0, -1, 0, 1, 0, 1, 0, 0]", "[0, 0, -1, 0, 1, 0, 1, 0.5, 0]",
     "\"view\": ist keine Drehung"},
    {"ViewMirrored", "[0, 0, -1, 0, 1, 0, 1, 0, 0]", "[0, 0, 1, 0, 1, 0, 1, 0, 0]", "gespiegelt"},
    {"ViewOverflow", "[0, 0, -1, 0, 1, 0, 1, 0, 0]", "[0, 0, -1, 0, 1, 0, 1e39, 0, 0]",
     "\"view[6]\""},
    {"ViewText", "[0, 0, -1, 0, 1, 0, 1, 0, 0]", "[0, 0, -1, 0, 1, 0, 1, 0, \"0\"]", "\"view[8]\""},
    // The crop box and the clipping plane, inserted after "imageSize".
    {"CropReversed", "\"imageSize\": 512,", kImageSizeThen + "\"crop\": " + crop("[5, 4]"),
     "\"crop.x\": darf keinen Anfang über dem Ende haben"},
    {"CropNegative", "\"imageSize\": 512,", kImageSizeThen + "\"crop\": " + crop("[-1, 4]"),
     "\"crop.x[0]\": muss eine ganze Zahl von 0 bis 2147483647"},
    {"CropBeyondInt", "\"imageSize\": 512,",
     kImageSizeThen + "\"crop\": " + crop("[0, 2147483648]"), "\"crop.x[1]\""},
    {"CropFraction", "\"imageSize\": 512,", kImageSizeThen + "\"crop\": " + crop("[0, 4.5]"),
     "\"crop.x[1]\""},
    {"CropOneBound", "\"imageSize\": 512,", kImageSizeThen + "\"crop\": " + crop("[4]"),
     "\"crop.x\": muss [Anfang, Ende] sein"},
    {"CropAxisMissing", "\"imageSize\": 512,",
     kImageSizeThen + "\"crop\": {\"x\": [0, 1], \"y\": [0, 1]},", "\"crop.z\": fehlt"},
    {"CropNotObject", "\"imageSize\": 512,", kImageSizeThen + "\"crop\": [0, 1],",
     "\"crop\" muss ein JSON-Objekt sein"},
    {"ClipNormalZero", "\"imageSize\": 512,", kImageSizeThen + clip("[0, 0, 0]", "1"),
     "\"clip.normal\": darf nicht null sein"},
    {"ClipNormalZeroWhileOff", "\"imageSize\": 512,",
     kImageSizeThen + clip("[0, -0.0, 0]", "1", "false"), "\"clip.normal\": darf nicht null"},
    {"ClipNormalOverflow", "\"imageSize\": 512,", kImageSizeThen + clip("[0, 1e39, 0]", "1"),
     "\"clip.normal[1]\": muss eine endliche Zahl"},
    {"ClipNormalTwo", "\"imageSize\": 512,", kImageSizeThen + clip("[0, 1]", "1"),
     "\"clip.normal\": muss drei Zahlen"},
    {"ClipDistanceOverflow", "\"imageSize\": 512,", kImageSizeThen + clip("[0, 0, 1]", "-1e39"),
     "\"clip.d\": muss eine endliche Zahl"},
    {"ClipDistanceText", "\"imageSize\": 512,", kImageSizeThen + clip("[0, 0, 1]", "\"3\""),
     "\"clip.d\""},
    {"ClipEnabledNumber", "\"imageSize\": 512,", kImageSizeThen + clip("[0, 0, 1]", "3", "1"),
     "\"clip.enabled\""},
    {"ClipExtraField", "\"imageSize\": 512,",
     kImageSizeThen + "\"clip\": {\"enabled\": true, \"normal\": [0, 0, 1], \"d\": 3, \"e\": 1},",
     "\"clip.e\": ist kein Feld"},
};

// Runs each table row as a separate test. The view cases cover different conditions: scaling
// changes the column lengths, shearing their angles, and the mirrored matrix keeps both but has
// determinant -1 instead of +1.
class SettingsFileMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(SettingsFileMalformedTest, IsRefusedWithItsReasonAndChangesNothing) {
    const MalformedCase& c = GetParam();
    const std::string text = c.from.empty() ? c.to : edited(kValidDocument, c.from, c.to);
    // Without this check a stale edit could pass unnoticed: the marker text is itself invalid
    // JSON, which is the very reason that Truncated, TrailingComma and Comment expect.
    ASSERT_EQ(text.find("<edit not applicable"), std::string::npos) << text;
    // The target starts with values far from the defaults, so a reader that stores some fields
    // before it finds the error, or resets them, changes the text compared at the end.
    RenderSettings settings = editedSettings();
    const std::string before = SettingsFile::toText(settings);
    std::string error;
    EXPECT_FALSE(SettingsFile::fromText(text, settings, error)) << text;
    EXPECT_NE(error.find(c.reason), std::string::npos)
        << "error: " << error << "\nexpected to contain: " << c.reason;
    EXPECT_EQ(SettingsFile::toText(settings), before);
}

// The generator uses the row's name in place of the default index, so a failing test shows which
// case it was.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsFileMalformedTest, ::testing::ValuesIn(kMalformedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Backs up the malformed table: if its base document were refused for a reason of its own, a case
// could fail to parse without its edit being the cause. The optional parts are then removed one
// after another.
TEST(SettingsFileTest, TheValidDocumentOfTheTableIsAccepted) {
    RenderSettings s;
    std::string error;
    ASSERT_TRUE(SettingsFile::fromText(kValidDocument, s, error)) << error;
    EXPECT_EQ(s.name, "Test");
    // The file's range is expected unchanged, although the stack holds a wider one: the stack
    // entries are the enclosing ranges, not the current one.
    EXPECT_EQ(s.range, (DensityRange{1023, 3071}));
    ASSERT_EQ(s.zoomStack.size(), 1u);
    ASSERT_EQ(s.points.size(), 2u);
    EXPECT_EQ(s.points[0].colour, 0x8CAAE6u);
    EXPECT_EQ(s.points[1].colour, 0x0000FFu);  // "#FF0000": red, lowest byte
    EXPECT_EQ(s.points[1].alpha, 0.5f);
    EXPECT_EQ(s.mode, 3);
    EXPECT_TRUE(s.trilinear);
    EXPECT_FALSE(s.light);
    EXPECT_EQ(s.stepSize, 0.25f);
    EXPECT_EQ(s.imageSize, 512);
    // The nine numbers are stored column by column, so the third is row 2 of column 0 and the
    // seventh is row 0 of column 2. Reading them by rows would swap these two signs and give the
    // opposite rotation, which is still a valid one.
    EXPECT_EQ(s.view.at(2, 0), -1.0f);  // column 0 is (0, 0, -1)
    EXPECT_EQ(s.view.at(0, 2), 1.0f);
    // "name" is optional; an empty zoom stack and point list are valid.
    RenderSettings t;
    // The inner edit drops the name line and the outer one empties the stack. If either did not
    // apply, the marker text would make the read below fail.
    const std::string bare =
        edited(edited(kValidDocument, "\"name\": \"Test\",\n", ""), "[[0, 4095]]", "[]");
    ASSERT_TRUE(SettingsFile::fromText(bare, t, error)) << error;
    EXPECT_TRUE(t.name.empty());
    EXPECT_TRUE(t.zoomStack.empty());
    EXPECT_TRUE(t.hasView);
    // "view" is optional (presets): without it the settings carry no view, and none is written.
    const std::string viewless =
        edited(kValidDocument, ",\n\"view\": [0, 0, -1, 0, 1, 0, 1, 0, 0]", "");
    // The edit above also takes the comma before "view", since JSON does not allow one after the
    // last member.
    RenderSettings u;
    ASSERT_TRUE(SettingsFile::fromText(viewless, u, error)) << error;
    // A new RenderSettings writes its view, so the reader has to clear this flag when the member
    // is absent.
    EXPECT_FALSE(u.hasView);
    EXPECT_EQ(SettingsFile::toText(u).find("\"view\""), std::string::npos);
}

// Files without "crop" and "clip" (all written before they existed) read as the whole volume
// and no plane; a valid box and plane are read as written, and the defaults are not written.
TEST(SettingsFileTest, CropAndClipAreOptionalAndReadAsWritten) {
    // The target holds a box and a plane before the read, which shows that absent members are
    // reset to their defaults and do not keep the old values.
    RenderSettings old;
    old.crop = {1, 2, 3, 4, 5, 6};
    old.clip = {true, 1.0f, 0.0f, 0.0f, 3.0f};
    std::string error;
    ASSERT_TRUE(SettingsFile::fromText(kValidDocument, old, error)) << error;
    EXPECT_EQ(old.crop, CropBox());
    EXPECT_EQ(old.clip, ClipPlane());
    const std::string plain = SettingsFile::toText(old);
    EXPECT_EQ(plain.find("\"crop\""), std::string::npos);
    EXPECT_EQ(plain.find("\"clip\""), std::string::npos);

    // Covers accepted edge values: equal bounds 0 and 0 for a single layer, and 2147483647, the
    // largest int, as an upper bound. The normal (0.5, -1, 0) has a length of about 1.118, so a
    // normal need not have unit length.
    const std::string cut = edited(kValidDocument, "\"imageSize\": 512,",
                                   "\"imageSize\": 512, \"crop\": {\"x\": [0, 0], \"y\": [7, "
                                   "2147483647], \"z\": [3, 9]}, \"clip\": {\"enabled\": "
                                   "false, \"normal\": [0.5, -1, 0], \"d\": -2.25},");
    RenderSettings s;
    ASSERT_TRUE(SettingsFile::fromText(cut, s, error)) << error;
    EXPECT_EQ(s.crop, (CropBox{0, 0, 7, INT_MAX, 3, 9}));
    // The normal is expected exactly as written, not scaled to length 1; scaling it without d
    // would move the plane.
    EXPECT_EQ(s.clip, (ClipPlane{false, 0.5f, -1.0f, 0.0f, -2.25f}));
    // A plane that is off keeps its values, so that switching it on again restores it.
    RenderSettings again;
    // For this to hold, the writer must emit a plane that differs from the default even when it is
    // disabled.
    ASSERT_TRUE(SettingsFile::fromText(SettingsFile::toText(s), again, error)) << error;
    EXPECT_EQ(again.crop, s.crop);
    EXPECT_EQ(again.clip, s.clip);
}

// Gives each test a new folder and removes it with its contents afterwards. Here write takes a
// full path, not a name inside the folder.
class SettingsFileReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "tessaron-settings-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    void write(const std::string& path, const std::string& text) {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the test reads it. Binary mode keeps the bytes as given.
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string folder;
};

TEST_F(SettingsFileReadTest, ReadsAWrittenFile) {
    const RenderSettings original = editedSettings();
    write(folder + "/s.json", SettingsFile::toText(original));
    RenderSettings read;
    std::string error;
    // The result must match the one from reading the text directly, so the file route may add no
    // change of its own.
    ASSERT_TRUE(SettingsFile::read(folder + "/s.json", read, error)) << error;
    expectSameSettings(original, read);
}

TEST_F(SettingsFileReadTest, RefusesMissingAndOversizedFilesChangingNothing) {
    RenderSettings settings = editedSettings();
    // This one snapshot is compared after all four refused reads, so a change made by an earlier
    // one is still found at the end.
    const std::string before = SettingsFile::toText(settings);
    std::string error;
    EXPECT_FALSE(SettingsFile::read(folder + "/missing.json", settings, error));
    EXPECT_NE(error.find("kann nicht gelesen werden"), std::string::npos) << error;
    // A valid document padded with blanks beyond the limit is still refused unparsed.
    write(folder + "/big.json",
          std::string(kValidDocument) + std::string(SettingsFile::kMaxFileBytes, ' '));
    // The blanks alone fill the limit and the document takes the file past it. JSON permits
    // trailing blanks, so only the size check can refuse this file.
    EXPECT_FALSE(SettingsFile::read(folder + "/big.json", settings, error));
    EXPECT_NE(error.find("größer als 1 MiB"), std::string::npos) << error;
    // The folder exists, so it gets a different message from the missing file: the path is there
    // but is not a regular file to read.
    EXPECT_FALSE(SettingsFile::read(folder, settings, error));  // a folder
    EXPECT_NE(error.find("keine lesbare Datei"), std::string::npos) << error;
    // A named pipe without a writer would block a plain read for ever.
    ASSERT_EQ(::mkfifo((folder + "/pipe.json").c_str(), 0600), 0);
    EXPECT_FALSE(SettingsFile::read(folder + "/pipe.json", settings, error));
    EXPECT_NE(error.find("keine lesbare Datei"), std::string::npos) << error;
    EXPECT_EQ(SettingsFile::toText(settings), before);
}

}  // namespace

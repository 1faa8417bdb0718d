// Reading and writing the settings file with nlohmann::json; every field is checked by hand
// against the schema, so a refusal can name the field and the rule it breaks.
#include "SettingsFile.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

using nlohmann::json;

namespace {

// Converts RenderSettings to JSON text and back. Writing builds an ordered document and shortens
// floats so that they read back unchanged. Reading goes from the file's bytes through fromText,
// which parses them and hands the document to checkDocument; that runs the part checks in a fixed
// order, all sharing one Checker that keeps the message of the failure. Each part's keys are
// checked before its fields are read, because operator[] on a const json object needs the key to
// exist. Values collect in a local RenderSettings, so the caller's settings change only when the
// whole document passes.
constexpr int kMaxPoints = 30;
constexpr int kMaxZoomLevels = 10;
constexpr int kMaxDensity = 4095;
constexpr int kMaxHitValue = 4094;  // the "Hitvalue" trackbar's positions 1..4095, minus 1
// A view block is a rotation up to the rounding that many drag steps accumulate.
constexpr double kViewTolerance = 0.05;

// The names must match the strings checkDocument compares with, or a written file is refused on
// reading. A mode other than 2 or 3 is written as "first-hit".
const char* modeName(int mode) {
    switch (mode) {
        case 2:
            return "max-intensity";
        case 3:
            return "composite";
        default:
            return "first-hit";
    }
}

// The shortest decimal that reads back as the same float, as a double that nlohmann writes
// without the float's binary tail ("0.34", not "0.3400000035762787").
double shortFloat(float value) {
    char text[32];
    // Without a precision argument to_chars gives the shortest text that identifies the float,
    // which fits easily in 31 characters. One byte is held back for the terminator.
    const auto result = std::to_chars(text, text + sizeof text - 1, value);
    *result.ptr = '\0';
    // from_chars, not strtod: the viewer runs under the desktop's numeric locale.
    double decimal = 0.0;
    std::from_chars(text, result.ptr, decimal);
    // The decimal is used only if narrowing it gives the same float again; otherwise the float's
    // exact value is written, so precision is never traded for a shorter number.
    return float(decimal) == value ? decimal : double(value);
}

// The lowest byte is red: 0x40C0FF becomes "#ffc040". Bits above the lower 24 are dropped. Seven
// characters and the terminator fill the buffer exactly, so a longer format needs a larger one.
std::string hexColour(uint32_t colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour & 0xFF, (colour >> 8) & 0xFF,
                  (colour >> 16) & 0xFF);
    return text;
}

// Written with the keys in the schema's order, so that "format" and "version" come first.
using ordered_json = nlohmann::ordered_json;

ordered_json rangeJson(const DensityRange& range) {
    return ordered_json::array({range.start, range.end});
}

// Checks one document against the schema, field by field; the first failure ends the check.
class Checker {
public:
    // Set by a failing check and meaningful only after one returned false.
    std::string error;

    // The constant false result lets a caller record the reason and leave in one statement, as in
    // "return check.fail(...)".
    bool fail(const std::string& path, const std::string& rule) {
        error = "Feld \"" + path + "\": " + rule;
        return false;
    }

    // The object has exactly the required keys, and optional ones from the list.
    bool keys(const json& object, const std::string& path, const std::set<std::string>& required,
              const std::set<std::string>& optional = {}) {
        if (!object.is_object()) {
            error = (path.empty() ? std::string("Das Dokument") : "\"" + path + "\"") +
                    " muss ein JSON-Objekt sein";
            return false;
        }
        // Unknown keys are looked for before missing ones, so a misspelt "hitvalue" is reported
        // under the name the file has, not as a missing "hitValue".
        for (const auto& [key, value] : object.items()) {
            if (!required.count(key) && !optional.count(key)) {
                return fail(join(path, key), "ist kein Feld des Schemas");
            }
        }
        for (const std::string& key : required) {
            if (!object.contains(key)) return fail(join(path, key), "fehlt");
        }
        return true;
    }

    // Both bounds are inclusive and must fit an int, since the result is narrowed to one at the
    // end. A number written with a fraction or exponent, such as 5.0, is a float to the parser and
    // is refused. On failure out keeps its value.
    bool integer(const json& value, const std::string& path, long long low, long long high,
                 int& out) {
        long long v = 0;
        bool valid = true;
        // The parser stores non-negative integers as unsigned. They are compared with high before
        // the cast to long long, so a value above the signed range is refused and cannot wrap to a
        // negative one. This needs a high that is not negative.
        if (value.is_number_unsigned()) {
            const unsigned long long u = value.get<unsigned long long>();
            valid = u <= (unsigned long long)high;
            v = valid ? (long long)u : 0;
        } else if (value.is_number_integer()) {
            v = value.get<long long>();
        } else {
            valid = false;
        }
        if (!valid || v < low || v > high) {
            return fail(path, "muss eine ganze Zahl von " + std::to_string(low) + " bis " +
                                  std::to_string(high) + " sein");
        }
        out = int(v);
        return true;
    }

    bool number(const json& value, const std::string& path, float& out) {
        if (!value.is_number()) return fail(path, "muss eine Zahl sein");
        // Finiteness is tested after narrowing: 1e39 is a finite double but becomes infinite as a
        // float, and is refused. Whole numbers such as 1 are accepted too.
        const float narrowed = float(value.get<double>());
        if (!std::isfinite(narrowed)) return fail(path, "muss eine endliche Zahl sein");
        out = narrowed;
        return true;
    }

    bool boolean(const json& value, const std::string& path, bool& out) {
        if (!value.is_boolean()) return fail(path, "muss true oder false sein");
        out = value.get<bool>();
        return true;
    }

    // The start must lie strictly below the end, so [100, 100] is refused. out may already hold
    // one or both bounds when the check fails; callers must drop it then.
    bool range(const json& value, const std::string& path, DensityRange& out) {
        if (!value.is_array() || value.size() != 2) {
            return fail(path, "muss [Anfang, Ende] sein");
        }
        if (!integer(value[0], path + "[0]", 0, kMaxDensity, out.start) ||
            !integer(value[1], path + "[1]", 0, kMaxDensity, out.end)) {
            return false;
        }
        if (out.start >= out.end) return fail(path, "muss einen Anfang unter dem Ende haben");
        return true;
    }

    static std::string join(const std::string& path, const std::string& key) {
        return path.empty() ? key : path + "." + key;
    }
};

// The inverse of hexColour, taking upper and lower case digits. "#FFC040" is gathered as 0xFFC040
// and its outer bytes are then swapped to give 0x40C0FF. The function leaves the message to its
// caller, which knows the point's path.
bool parseColour(const json& value, uint32_t& colour) {
    if (!value.is_string()) return false;
    const std::string text = value.get<std::string>();
    if (text.size() != 7 || text[0] != '#') return false;
    uint32_t rgb = 0;
    for (size_t i = 1; i < 7; ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        rgb = rgb * 16 + uint32_t(digit);
    }
    // Red in the lowest byte, as the editor's colour values hold it.
    colour = ((rgb >> 16) & 0xFF) | (((rgb >> 8) & 0xFF) << 8) | ((rgb & 0xFF) << 16);
    return true;
}

// Fills range, zoomStack and points of out in that order. The visible range has to be read before
// the stack is compared, because the innermost saved range is checked against it.
bool checkTransferFunction(Checker& check, const json& object, RenderSettings& out) {
    const std::string path = "transferFunction";
    if (!check.keys(object, path, {"range", "zoomStack", "points"})) return false;
    if (!check.range(object["range"], path + ".range", out.range)) return false;

    const json& stack = object["zoomStack"];
    if (!stack.is_array()) return check.fail(path + ".zoomStack", "muss eine Liste sein");
    // The limits on levels and points are tested before the elements are read, so an overlong list
    // is refused without being copied.
    if (stack.size() > size_t(kMaxZoomLevels)) {
        return check.fail(path + ".zoomStack",
                          "darf höchstens " + std::to_string(kMaxZoomLevels) + " Bereiche haben");
    }
    out.zoomStack.clear();
    for (size_t i = 0; i < stack.size(); ++i) {
        DensityRange saved;
        if (!check.range(stack[i], path + ".zoomStack[" + std::to_string(i) + "]", saved)) {
            return false;
        }
        out.zoomStack.push_back(saved);
    }
    // Each zoom step narrows the range it saved: every saved range holds the next one and the
    // last holds the visible range.
    for (size_t i = 0; i < out.zoomStack.size(); ++i) {
        // With the stack [[0, 4095], [500, 3000]] and the range [1000, 2000], level 0 is compared
        // with [500, 3000] and level 1 with [1000, 2000]. Equal bounds pass. The message names the
        // outer range, the one that fails to hold its successor.
        const DensityRange& outer = out.zoomStack[i];
        const DensityRange& inner = i + 1 < out.zoomStack.size() ? out.zoomStack[i + 1] : out.range;
        if (inner.start < outer.start || inner.end > outer.end) {
            return check.fail(path + ".zoomStack[" + std::to_string(i) + "]",
                              "muss den folgenden Bereich enthalten");
        }
    }

    const json& points = object["points"];
    if (!points.is_array()) return check.fail(path + ".points", "muss eine Liste sein");
    if (points.size() > size_t(kMaxPoints)) {
        return check.fail(path + ".points", "darf höchstens " + std::to_string(kMaxPoints) +
                                                " Punkte haben, hat " +
                                                std::to_string(points.size()));
    }
    out.points.clear();
    for (size_t i = 0; i < points.size(); ++i) {
        const std::string pointPath = path + ".points[" + std::to_string(i) + "]";
        const json& point = points[i];
        if (!check.keys(point, pointPath, {"density", "colour", "alpha"})) return false;
        ControlPoint cp;
        if (!check.integer(point["density"], pointPath + ".density", 0, kMaxDensity, cp.density)) {
            return false;
        }
        if (!parseColour(point["colour"], cp.colour)) {
            return check.fail(pointPath + ".colour", "muss eine Farbe \"#RRGGBB\" sein");
        }
        if (!check.number(point["alpha"], pointPath + ".alpha", cp.alpha)) return false;
        // 0 and 1 themselves are allowed. Written as a negated range test, the condition would
        // also refuse a NaN.
        if (!(cp.alpha >= 0.0f && cp.alpha <= 1.0f)) {
            return check.fail(pointPath + ".alpha", "muss zwischen 0 und 1 liegen");
        }
        out.points.push_back(cp);
    }
    return true;
}

// Reads the nine numbers straight into the matrix's storage order, column by column, which is also
// the order toText writes. out is assigned only once the block has passed as a rotation.
bool checkView(Checker& check, const json& value, Matrix3& out) {
    if (!value.is_array() || value.size() != 9) {
        return check.fail("view", "muss neun Zahlen haben (3 x 3, Spalte für Spalte)");
    }
    Matrix3 block;
    for (int i = 0; i < 9; ++i) {
        if (!check.number(value[i], "view[" + std::to_string(i) + "]", block.m[i])) return false;
    }
    // A rotation: columns of length 1, at right angles, right-handed.
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            double dot = 0.0;
            for (int r = 0; r < 3; ++r) dot += double(block.at(r, a)) * double(block.at(r, b));
            // The dot product of a column with itself must be near 1 and of two different columns
            // near 0. With the tolerance of 0.05 a squared length may run from 0.95 to 1.05, so a
            // block scaled by 1.03 (squared 1.0609) is refused.
            if (std::fabs(dot - (a == b ? 1.0 : 0.0)) > kViewTolerance) {
                return check.fail("view", "ist keine Drehung");
            }
        }
    }
    // Lengths and angles cannot tell a rotation from a mirror image: the diagonal 1, 1, -1 passes
    // the dot products but has determinant -1. After those checks the determinant is close to 1 or
    // -1, so its sign decides.
    const double det =
        double(block.at(0, 0)) *
            (double(block.at(1, 1)) * block.at(2, 2) - double(block.at(1, 2)) * block.at(2, 1)) -
        double(block.at(0, 1)) *
            (double(block.at(1, 0)) * block.at(2, 2) - double(block.at(1, 2)) * block.at(2, 0)) +
        double(block.at(0, 2)) *
            (double(block.at(1, 0)) * block.at(2, 1) - double(block.at(1, 1)) * block.at(2, 0));
    if (det <= 0.0) return check.fail("view", "ist keine Drehung (gespiegelt)");
    out = block;
    return true;
}

// "crop": {"x": [x0, x1], "y": [y0, y1], "z": [z0, z1]}, inclusive voxel bounds; bounds beyond
// the volume are cut to it when a frame is cast, so no volume size is needed here.
bool checkCrop(Checker& check, const json& object, CropBox& out) {
    const std::string path = "crop";
    if (!check.keys(object, path, {"x", "y", "z"})) return false;
    CropBox box;
    // Pointers to the box's fields let one loop check all three axes and store each bound in
    // place. The order of the rows must match the names in axes.
    int* bounds[3][2] = {{&box.x0, &box.x1}, {&box.y0, &box.y1}, {&box.z0, &box.z1}};
    const char* axes[3] = {"x", "y", "z"};
    for (int a = 0; a < 3; ++a) {
        const std::string axisPath = path + "." + axes[a];
        const json& pair = object[axes[a]];
        if (!pair.is_array() || pair.size() != 2) {
            return check.fail(axisPath, "muss [Anfang, Ende] sein");
        }
        if (!check.integer(pair[0], axisPath + "[0]", 0, INT_MAX, *bounds[a][0]) ||
            !check.integer(pair[1], axisPath + "[1]", 0, INT_MAX, *bounds[a][1])) {
            return false;
        }
        // Equal bounds are valid because both are inclusive: [5, 5] keeps one layer of voxels.
        if (*bounds[a][0] > *bounds[a][1]) {
            return check.fail(axisPath, "darf keinen Anfang über dem Ende haben");
        }
    }
    out = box;
    return true;
}

// "clip": {"enabled": true, "normal": [nx, ny, nz], "d": d}; the normal is finite and not zero
// (also while the plane is off, so that switching it on cannot make it invalid).
bool checkClip(Checker& check, const json& object, ClipPlane& out) {
    const std::string path = "clip";
    if (!check.keys(object, path, {"enabled", "normal", "d"})) return false;
    ClipPlane plane;
    if (!check.boolean(object["enabled"], path + ".enabled", plane.enabled)) return false;
    const json& normal = object["normal"];
    if (!normal.is_array() || normal.size() != 3) {
        return check.fail(path + ".normal", "muss drei Zahlen haben");
    }
    if (!check.number(normal[0], path + ".normal[0]", plane.nx) ||
        !check.number(normal[1], path + ".normal[1]", plane.ny) ||
        !check.number(normal[2], path + ".normal[2]", plane.nz)) {
        return false;
    }
    // The test runs on the narrowed floats, so a normal whose parts are all too small for a float,
    // such as 1e-60, counts as zero as well. The length is not checked or changed; a normal need
    // not have length 1.
    if (plane.nx == 0.0f && plane.ny == 0.0f && plane.nz == 0.0f) {
        return check.fail(path + ".normal", "darf nicht null sein");
    }
    if (!check.number(object["d"], path + ".d", plane.d)) return false;
    out = plane;
    return true;
}

// Writes into out as it goes, so out may be half filled when the result is false. Optional fields
// that are absent leave the values out came with.
bool checkDocument(Checker& check, const json& document, RenderSettings& out) {
    // For anything but an object, keys fails at once with the message about the whole document;
    // the empty key list is never used.
    if (!document.is_object()) return check.keys(document, "", {});
    // The version first: a later version may have other fields, and that is the better reason.
    if (!document.contains("version")) return check.fail("version", "fehlt");
    const json& version = document["version"];
    // The type is tested first because get would convert a float: 1.5 must not pass as version 1.
    if (!version.is_number_integer() || version.get<long long>() != SettingsFile::kVersion) {
        return check.fail("version", "Version " + version.dump() + " wird nicht unterstützt (" +
                                         std::to_string(SettingsFile::kVersion) + " erwartet)");
    }
    if (!check.keys(document, "",
                    {"format", "version", "transferFunction", "mode", "trilinear", "light",
                     "hitValue", "step", "imageSize"},
                    {"name", "view", "crop", "clip"})) {
        return false;
    }
    if (document["format"] != SettingsFile::kFormat) {
        return check.fail("format", std::string("muss \"") + SettingsFile::kFormat + "\" sein");
    }
    if (document.contains("name")) {
        if (!document["name"].is_string()) return check.fail("name", "muss ein Text sein");
        out.name = document["name"].get<std::string>();
    }
    if (!checkTransferFunction(check, document["transferFunction"], out)) return false;

    const json& mode = document["mode"];
    // Comparing a json value of another type with a string is simply false, so a number or null
    // here ends in the refusal below without a type check of its own.
    if (mode == "first-hit") {
        out.mode = 1;
    } else if (mode == "max-intensity") {
        out.mode = 2;
    } else if (mode == "composite") {
        out.mode = 3;
    } else {
        return check.fail("mode", "muss \"first-hit\", \"max-intensity\" oder \"composite\" sein");
    }
    if (!check.boolean(document["trilinear"], "trilinear", out.trilinear) ||
        !check.boolean(document["light"], "light", out.light) ||
        !check.integer(document["hitValue"], "hitValue", 0, kMaxHitValue, out.hitValue)) {
        return false;
    }
    if (!check.number(document["step"], "step", out.stepSize)) return false;
    // The comparison with the list is exact. It works because 0.01 in the file and the item text
    // "0.01" both go through a double to the same float; 0.5 and 0.50 are likewise one value.
    if (settings_lists::stepSizeIndex(out.stepSize) < 0) {
        return check.fail("step", "muss 0.01, 0.25, 0.5, 0.75, 1 oder 8 sein");
    }
    const json& size = document["imageSize"];
    if (!size.is_number_integer() || size.get<long long>() > 2048 ||
        settings_lists::imageSizeIndex(int(size.get<long long>())) < 0) {
        return check.fail("imageSize", "muss 64, 128, 256, 512, 1024 oder 2048 sein");
    }
    out.imageSize = int(size.get<long long>());
    if (document.contains("crop") && !checkCrop(check, document["crop"], out.crop)) return false;
    if (document.contains("clip") && !checkClip(check, document["clip"], out.clip)) return false;
    // The key's presence alone sets hasView, so a file without "view" is valid and marks the
    // settings as carrying no rotation.
    out.hasView = document.contains("view");
    return !out.hasView || checkView(check, document["view"], out.view);
}

}  // namespace

// Does not validate: values outside the schema are written as they are, and fromText would refuse
// the result. A name must be valid UTF-8, since dump throws on other bytes.
std::string SettingsFile::toText(const RenderSettings& settings) {
    ordered_json document = ordered_json::object();
    document["format"] = kFormat;
    document["version"] = kVersion;
    if (!settings.name.empty()) document["name"] = settings.name;
    ordered_json points = ordered_json::array();
    for (const ControlPoint& point : settings.points) {
        // A braced list whose entries are all pairs starting with a string becomes a JSON object,
        // so each point is written as an object with three keys.
        points.push_back({{"density", point.density},
                          {"colour", hexColour(point.colour)},
                          {"alpha", shortFloat(point.alpha)}});
    }
    ordered_json stack = ordered_json::array();
    for (const DensityRange& saved : settings.zoomStack) stack.push_back(rangeJson(saved));
    document["transferFunction"] = {
        {"range", rangeJson(settings.range)}, {"zoomStack", stack}, {"points", points}};
    document["mode"] = modeName(settings.mode);
    document["trilinear"] = settings.trilinear;
    document["light"] = settings.light;
    document["hitValue"] = settings.hitValue;
    document["step"] = shortFloat(settings.stepSize);
    document["imageSize"] = settings.imageSize;
    // Only a box that cuts something and a plane that differs from the default are written, so
    // a file of the whole volume reads as before.
    if (!(settings.crop == CropBox())) {
        const CropBox& box = settings.crop;
        // The inner lists start with a number and so become arrays such as [0, 255], while the
        // outer list of name and value pairs becomes an object.
        document["crop"] = {
            {"x", {box.x0, box.x1}}, {"y", {box.y0, box.y1}}, {"z", {box.z0, box.z1}}};
    }
    // The whole plane is compared, not just enabled: a plane that is off but has its own normal or
    // distance is still written and returns on loading.
    if (!(settings.clip == ClipPlane())) {
        const ClipPlane& plane = settings.clip;
        document["clip"] = {
            {"enabled", plane.enabled},
            {"normal", {shortFloat(plane.nx), shortFloat(plane.ny), shortFloat(plane.nz)}},
            {"d", shortFloat(plane.d)}};
    }
    if (settings.hasView) {
        ordered_json view = ordered_json::array();
        for (float value : settings.view.m) view.push_back(shortFloat(value));
        document["view"] = view;
    }
    return document.dump(2) + "\n";
}

// A failure of the parser or of the checks leaves settings untouched and sets error. Success
// replaces settings entirely, so fields the text omits get their defaults and do not keep the
// caller's earlier values.
bool SettingsFile::fromText(const std::string& text, RenderSettings& settings, std::string& error) {
    json document;
    try {
        document = json::parse(text);
    } catch (const json::exception& e) {
        // "[json.exception.parse_error.101] parse error at line 3, column 5: ..." without the tag.
        std::string reason = e.what();
        // The library puts its tag in brackets at the front; the text after the first "] " is
        // kept. If there is no such tag, the whole message is used.
        const size_t tagEnd = reason.find("] ");
        if (tagEnd != std::string::npos) reason = reason.substr(tagEnd + 2);
        error = "Kein gültiges JSON: " + reason;
        return false;
    }
    RenderSettings parsed;
    Checker check;
    if (!checkDocument(check, document, parsed)) {
        error = check.error;
        return false;
    }
    settings = parsed;
    return true;
}

bool SettingsFile::read(const std::string& path, RenderSettings& settings, std::string& error) {
    // Only a regular file: a folder cannot be read, and a pipe or device could block for ever.
    std::error_code ec;
    // A path that does not exist passes this test on purpose of the order: opening it fails next
    // and gives the message for an unreadable file.
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
        error = "'" + path + "' ist keine lesbare Datei";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Die Datei '" + path + "' kann nicht gelesen werden";
        return false;
    }
    std::string text;
    char buffer[4096];
    // The last read usually hits the end of the file and fails, yet gcount still tells how many
    // bytes arrived. A file of 5000 bytes comes as 4096 and then 904; the next read brings 0 and
    // ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, size_t(in.gcount()));
        // Checked after each block, so memory use stays within one buffer of the limit however
        // long the file is.
        if (text.size() > kMaxFileBytes) {
            error = "Die Datei '" + path + "' ist größer als 1 MiB und keine Einstellungsdatei";
            return false;
        }
    }
    // Reaching the end sets only eof and fail; bad means the reading itself broke off, and the
    // partial text must not be parsed. An empty file gets past here and is refused by the parser.
    if (in.bad()) {
        error = "Die Datei '" + path + "' kann nicht gelesen werden";
        return false;
    }
    return fromText(text, settings, error);
}

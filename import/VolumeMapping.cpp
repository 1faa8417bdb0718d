// Resampling, block averaging and the value mappings onto 0..4095.
#include "VolumeMapping.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "ProgressSink.h"

namespace {

// Accepts the text only if strtod consumes all of it: "12.5" passes, "12.5mm" does not. "inf" and
// "nan", which strtod understands, are refused by the isfinite test.
std::optional<double> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    // strtod sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would refuse a good number.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string formatNumber(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

void checkSides(const int64_t dims[3]) {
    for (int a = 0; a < 3; ++a) {
        if (dims[a] < 1 || dims[a] > kMaxSide) {
            throw ImportError("the result would be " + std::to_string(dims[0]) + " x " +
                              std::to_string(dims[1]) + " x " + std::to_string(dims[2]) +
                              " voxels; each side must be 1.." + std::to_string(kMaxSide) +
                              " (try --bin)");
        }
    }
}

}  // namespace

// Output voxel i lies at input position i * step along each axis, where step = target / spacing is
// at most 1, and is blended from the eight input voxels around it. With spacings 0.5, 0.5 and 2
// the target is 0.5 and the z step 0.25, so output slice 5 lies at 1.25, a quarter of the way from
// input slice 1 to slice 2.
ImportedVolume resampleIsotropic(const ImportedVolume& volume, ProgressSink* progress) {
    double target = 0.0;
    for (int a = 0; a < 3; ++a) {
        const double s = volume.spacing[a];
        if (!(s > 0.0) || !std::isfinite(s)) {
            throw ImportError("--isotropic: the input gives no voxel spacing along " +
                              std::string(1, char('x' + a)));
        }
        target = a == 0 ? s : std::min(target, s);
    }
    ImportedVolume out;
    out.hounsfield = volume.hounsfield;
    out.description = volume.description;
    out.warnings = volume.warnings;
    double step[3];
    for (int a = 0; a < 3; ++a) {
        // The same physical extent between the first and the last voxel centre.
        const double extent = double(volume.dims[a] - 1) * volume.spacing[a];
        // Ten slices 2.0 apart span 18.0; with a target of 0.5 that gives 36 + 1 = 37 slices. The
        // 1e-6 saves the last voxel when rounding leaves the quotient just short of a whole
        // number, such as 35.9999999.
        const double count = std::floor(extent / target + 1e-6) + 1.0;
        // Capped before the cast, because converting a double too large for int64_t is undefined.
        // One above the limit is enough for checkSides to refuse it.
        out.dims[a] = count > double(kMaxSide) ? kMaxSide + 1 : int64_t(count);
        out.spacing[a] = target;
        step[a] = target / volume.spacing[a];
    }
    // Comes before the memory check and the resize, so that their products are formed from sides
    // of at most kMaxSide.
    checkSides(out.dims);
    // The input's and the result's float values at once, then the result's values with its
    // densities.
    checkMemory((unsigned __int128)volume.voxelCount() * 4 + (unsigned __int128)out.dims[0] *
                    uint64_t(out.dims[1]) * uint64_t(out.dims[2]) * 6,
                "--isotropic", std::to_string(out.dims[0]) + " x " + std::to_string(out.dims[1]) +
                                   " x " + std::to_string(out.dims[2]) + " voxels");
    out.values.resize(out.voxelCount());

    if (progress) {
        progress->setLabelText("Resampling");
        progress->setRange(0, int(out.dims[2]));
    }
    const int64_t last[3] = {volume.dims[0] - 1, volume.dims[1] - 1, volume.dims[2] - 1};
    for (int64_t z = 0; z < out.dims[2]; ++z) {
        // The minimum stops rounding from carrying the position past the last slice. There z1
        // equals z0 and tz is 0, so no slice beyond the input is read.
        const double fz = std::min(double(z) * step[2], double(last[2]));
        const int64_t z0 = int64_t(fz), z1 = std::min(z0 + 1, last[2]);
        const double tz = fz - double(z0);
        for (int64_t y = 0; y < out.dims[1]; ++y) {
            const double fy = std::min(double(y) * step[1], double(last[1]));
            const int64_t y0 = int64_t(fy), y1 = std::min(y0 + 1, last[1]);
            const double ty = fy - double(y0);
            for (int64_t x = 0; x < out.dims[0]; ++x) {
                const double fx = std::min(double(x) * step[0], double(last[0]));
                const int64_t x0 = int64_t(fx), x1 = std::min(x0 + 1, last[0]);
                const double tx = fx - double(x0);
                auto lerp = [](double a, double b, double t) { return a + (b - a) * t; };
                // The blend runs along x first, then y, then z; in the names the first digit tells
                // y0 from y1 and the second z0 from z1. A NaN at a corner makes the voxel NaN,
                // which mapToDensities turns into 0.
                const double c00 = lerp(volume.at(x0, y0, z0), volume.at(x1, y0, z0), tx);
                const double c10 = lerp(volume.at(x0, y1, z0), volume.at(x1, y1, z0), tx);
                const double c01 = lerp(volume.at(x0, y0, z1), volume.at(x1, y0, z1), tx);
                const double c11 = lerp(volume.at(x0, y1, z1), volume.at(x1, y1, z1), tx);
                out.at(x, y, z) = float(lerp(lerp(c00, c10, ty), lerp(c01, c11, ty), tz));
            }
        }
        if (progress) progress->setPosition(int(z + 1));
    }
    if (progress) {
        progress->setPosition(0);
        progress->setLabelText("Progress");
    }
    return out;
}

// Builds one output row at a time: all input rows that fall into it are added up per output
// column, so the working memory is one sum and one count per column.
ImportedVolume binBlocks(const ImportedVolume& volume, int64_t fx, int64_t fy, int64_t fz) {
    const int64_t factor[3] = {fx, fy, fz};
    ImportedVolume out;
    out.hounsfield = volume.hounsfield;
    out.description = volume.description;
    out.warnings = volume.warnings;
    for (int a = 0; a < 3; ++a) {
        // Must precede the division below, which a factor of 0 would break.
        if (factor[a] < 1) throw ImportError("--bin: each factor must be at least 1");
        // Rounds up so that a partial block at the far edge gets its own voxel: 10 voxels by 4
        // give (10 + 3) / 4 = 3 blocks, holding 4, 4 and 2.
        out.dims[a] = (volume.dims[a] + factor[a] - 1) / factor[a];
        out.spacing[a] = volume.spacing[a] * double(factor[a]);
    }
    out.values.resize(out.voxelCount());
    std::vector<double> sums(size_t(out.dims[0]));
    std::vector<int64_t> counts(size_t(out.dims[0]));
    for (int64_t z = 0; z < out.dims[2]; ++z) {
        for (int64_t y = 0; y < out.dims[1]; ++y) {
            std::fill(sums.begin(), sums.end(), 0.0);
            std::fill(counts.begin(), counts.end(), 0);
            const int64_t zEnd = std::min(volume.dims[2], (z + 1) * fz);
            const int64_t yEnd = std::min(volume.dims[1], (y + 1) * fy);
            for (int64_t iz = z * fz; iz < zEnd; ++iz) {
                for (int64_t iy = y * fy; iy < yEnd; ++iy) {
                    for (int64_t ix = 0; ix < volume.dims[0]; ++ix) {
                        const float v = volume.at(ix, iy, iz);
                        // A single NaN would make the whole block's sum NaN. Infinities do go into
                        // the sum.
                        if (std::isnan(v)) continue;
                        sums[size_t(ix / fx)] += v;
                        ++counts[size_t(ix / fx)];
                    }
                }
            }
            for (int64_t x = 0; x < out.dims[0]; ++x) {
                // A block with nothing but NaN samples has a count of 0 and stays NaN, which
                // avoids dividing by zero and lets mapToDensities count it.
                out.at(x, y, z) = counts[size_t(x)] > 0
                                      ? float(sums[size_t(x)] / double(counts[size_t(x)]))
                                      : std::nanf("");
            }
        }
    }
    return out;
}

std::optional<Mapping> Mapping::parse(const std::string& text, std::string* error) {
    Mapping mapping;
    if (text == "ct") {
        mapping.kind = Kind::Ct;
        return mapping;
    }
    if (text == "clamp") {
        mapping.kind = Kind::Clamp;
        return mapping;
    }
    const size_t first = text.find(':');
    // Without a first colon this stays npos as well, and name below becomes the whole text, so a
    // bare "window" ends at the general message.
    const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    const std::string name = text.substr(0, first);
    // Exactly two colons are required: "percentile:1:99" goes on, while "window:1" and
    // "window:1:2:3" get the general message at the end.
    if ((name == "window" || name == "percentile") && second != std::string::npos &&
        text.find(':', second + 1) == std::string::npos) {
        const auto low = parseNumber(text.substr(first + 1, second - first - 1));
        const auto high = parseNumber(text.substr(second + 1));
        if (name == "window") {
            // The strict order guarantees a window of positive width, by which mapToDensities
            // divides.
            if (low && high && *low < *high) {
                mapping.kind = Kind::Window;
                mapping.low = *low;
                mapping.high = *high;
                return mapping;
            }
            if (error) *error = "--map: expected window:LO:HI with LO < HI, got '" + text + "'";
            return std::nullopt;
        }
        if (low && high && *low >= 0.0 && *low < *high && *high <= 100.0) {
            mapping.kind = Kind::Percentile;
            mapping.low = *low;
            mapping.high = *high;
            return mapping;
        }
        if (error) {
            *error = "--map: expected percentile:P_LO:P_HI with 0 <= P_LO < P_HI <= 100, got '" +
                     text + "'";
        }
        return std::nullopt;
    }
    if (error) {
        *error = "--map: expected ct, clamp, window:LO:HI or percentile:P_LO:P_HI, got '" + text +
                 "'";
    }
    return std::nullopt;
}

std::string Mapping::describe() const {
    switch (kind) {
    case Kind::Ct: return "ct (Hounsfield units + 1024)";
    case Kind::Clamp: return "clamp (values kept)";
    case Kind::Window:
        return "window " + formatNumber(low) + ".." + formatNumber(high) + " -> 0..4095";
    case Kind::Percentile:
        return "percentile " + formatNumber(low) + ".." + formatNumber(high);
    }
    return {};
}

namespace {

// A float's bits as an unsigned key in the order of the values (negative values reversed).
uint32_t orderedKey(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Setting the top bit puts the non-negative values above the negative ones, whose bits are all
    // flipped because a larger magnitude must sort lower. So -2.0 (0xC0000000) becomes 0x3FFFFFFF,
    // -1.0 (0xBF800000) becomes 0x407FFFFF and 1.0 (0x3F800000) becomes 0xBF800000.
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// The inverse of orderedKey: a set top bit marks a non-negative value and is cleared, any other
// key is flipped back.
float valueOfKey(uint32_t key) {
    const uint32_t bits = (key & 0x80000000u) != 0 ? key & 0x7FFFFFFFu : ~key;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

double percentileOf(const std::vector<float>& values, double p) {
    uint64_t finite = 0;
    for (float v : values) finite += std::isfinite(v) ? 1 : 0;
    if (finite == 0) return std::nan("");
    // With 201 finite values, p = 99.5 gives rank 0.995 * 200 = 199, the second largest. Clamping
    // p keeps k within 0..finite - 1, which the bucket search relies on.
    const double rank = std::clamp(p, 0.0, 100.0) / 100.0 * double(finite - 1);
    uint64_t k = uint64_t(std::floor(rank + 0.5));  // the k-th smallest (0-based)
    // Three passes of 11, 11 and 10 bits, each narrowing the key's prefix to the bucket that
    // holds the k-th smallest finite value.
    uint32_t prefix = 0;
    int known = 0;  // bits of the prefix fixed so far
    // The widths must add up to 32, so that the prefix ends as a complete key. The shifts come out
    // as 21, 10 and 0.
    for (const int width : {11, 11, 10}) {
        std::vector<uint64_t> counts(size_t(1) << width, 0);
        const int shift = 32 - known - width;
        for (float v : values) {
            if (!std::isfinite(v)) continue;
            const uint32_t key = orderedKey(v);
            // Only values that share the prefix found so far are counted. The test of known also
            // avoids a shift by 32 in the first pass, which is undefined for a 32-bit key.
            if (known > 0 && (key >> (32 - known)) != prefix) continue;
            ++counts[(key >> shift) & ((1u << width) - 1)];
        }
        // Subtracting the buckets passed turns k into a rank within the chosen one. The search
        // cannot run off the end: k starts below the number of finite values, then stays below the
        // count of the chosen bucket, and exactly that bucket's values are counted in the next
        // pass.
        uint32_t bucket = 0;
        while (k >= counts[bucket]) k -= counts[bucket++];
        prefix = (prefix << width) | bucket;
        known += width;
    }
    return valueOfKey(prefix);
}

// Makes one pass for the finite range, picks the window from the mapping, then gives each value
// its density at the same index.
MappingResult mapToDensities(const ImportedVolume& volume, const Mapping& mapping) {
    MappingResult result;
    result.minimum = std::nan("");
    result.maximum = std::nan("");
    for (float v : volume.values) {
        if (!std::isfinite(v)) continue;
        // Comparisons with NaN are false, so the first finite value has to be let in by the isnan
        // test.
        if (std::isnan(result.minimum) || v < result.minimum) result.minimum = v;
        if (std::isnan(result.maximum) || v > result.maximum) result.maximum = v;
    }
    switch (mapping.kind) {
    case Mapping::Kind::Ct:
        result.windowLow = -1024.0;
        result.windowHigh = 3071.0;
        break;
    case Mapping::Kind::Clamp:
        result.windowLow = 0.0;
        result.windowHigh = double(kMaxOutputDensity);
        break;
    case Mapping::Kind::Window:
        result.windowLow = mapping.low;
        result.windowHigh = mapping.high;
        break;
    case Mapping::Kind::Percentile:
        // The full range is already known from the pass above, which spares two selections of
        // three passes each.
        if (mapping.low == 0.0 && mapping.high == 100.0) {
            result.windowLow = result.minimum;
            result.windowHigh = result.maximum;
        } else {
            result.windowLow = percentileOf(volume.values, mapping.low);
            result.windowHigh = percentileOf(volume.values, mapping.high);
        }
        break;
    }
    const double low = result.windowLow, high = result.windowHigh;
    // ct and clamp shift without scaling, so integers stay exact.
    const bool shiftOnly =
        mapping.kind == Mapping::Kind::Ct || mapping.kind == Mapping::Kind::Clamp;
    // Also 0 when both ends are NaN, as happens for percentiles of an input without finite values.
    const double scale = high > low ? double(kMaxOutputDensity) / (high - low) : 0.0;
    result.densities.resize(volume.values.size());
    for (size_t i = 0; i < volume.values.size(); ++i) {
        const double v = volume.values[i];
        uint16_t density;
        // The order of the tests matters: a NaN fails every comparison and would slip through to
        // the integer conversion, and infinities must be caught before the window tests to reach
        // their own counters.
        if (std::isnan(v)) {
            ++result.nans;
            density = 0;
        } else if (std::isinf(v)) {
            ++result.clamped;
            ++(v > 0 ? result.positiveInfinities : result.negativeInfinities);
            density = v > 0 ? kMaxOutputDensity : 0;
        } else if (std::isnan(low) || v < low) {
            if (!std::isnan(low)) ++result.clamped;
            density = 0;
        } else if (v > high) {
            // A value equal to high is not clamped; it goes on to the scaling and lands on 4095
            // there.
            ++result.clamped;
            density = kMaxOutputDensity;
        } else if (!(high > low)) {
            // A window of no width (a constant scan): everything at its value is the bottom.
            density = 0;
        } else {
            // In ct a value of 0 gives 0 + 1024 = 1024. In a window of 0..8190 the scale is 0.5,
            // so 101 gives 50.5, which the next line rounds up to 51.
            const double t = shiftOnly ? v - low : (v - low) * scale;
            density = uint16_t(std::clamp(std::floor(t + 0.5), 0.0, double(kMaxOutputDensity)));
        }
        result.densities[i] = density;
    }
    return result;
}

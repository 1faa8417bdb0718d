// The density histogram scaled so the most frequent density reads 50, and the grey ramp that a
// load writes into the transfer table.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TestVolume.h"
#include "VolData.h"

namespace {

// The expected bin: count times 1 / (maximum count * 0.02f), the scale formed in double
// precision from the single-precision constant, stored as a float.
float scaledBin(double count, double maximum) {
    const double scale = 1.0 / (maximum * double(0.02f));
    return float(count * scale);
}

}  // namespace

// A volume given as density -> number of voxels.
struct HistogramCase {
    const char* name;
    std::map<int16_t, int> counts;
};

std::ostream& operator<<(std::ostream& out, const HistogramCase& c) {
    return out << c.name;
}

class HistogramTest : public testing::TestWithParam<HistogramCase> {};

TEST_P(HistogramTest, BinsAreCountsScaledToFiftyAtThePeak) {
    std::vector<int16_t> samples;
    int maximum = 0;
    for (const auto& [density, count] : GetParam().counts) {
        samples.insert(samples.end(), size_t(count), density);
        maximum = std::max(maximum, count);
    }
    VolData volume;
    ASSERT_TRUE(TestVolume::load(volume, uint16_t(samples.size()), 1, 1, samples));
    const float* histogram = volume.getHistogram();
    for (int d = 0; d < kDensityCount; ++d) {
        const auto it = GetParam().counts.find(int16_t(d));
        const float expected =
            it == GetParam().counts.end() ? 0.0f : scaledBin(it->second, maximum);
        ASSERT_EQ(histogram[d], expected) << "density " << d;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, HistogramTest,
    testing::Values(HistogramCase{"AllSeven", {{7, 27}}},
                    HistogramCase{"HundredToOne", {{10, 100}, {20, 1}}},
                    HistogramCase{"BothEnds", {{0, 3}, {4095, 5}}},
                    HistogramCase{"FiftyToOne", {{100, 50}, {101, 1}, {4000, 25}}},
                    HistogramCase{"Spread", {{1, 7}, {2, 3}, {3, 11}, {2048, 11}, {4094, 1}}}),
    [](const testing::TestParamInfo<HistogramCase>& info) { return std::string(info.param.name); });

TEST(Histogram, KnownValuesOfTheScale) {
    VolData volume;
    std::vector<int16_t> samples(101, 10);
    samples[57] = 20;
    ASSERT_TRUE(TestVolume::load(volume, 101, 1, 1, samples));
    EXPECT_EQ(volume.getHistogram()[10], 50.0f);
    EXPECT_EQ(volume.getHistogram()[20], 0.5f);
    EXPECT_EQ(volume.getHistogram()[0], 0.0f);
}

TEST(Histogram, CountsExactlyBeyondSinglePrecision) {
    // 2^24 + 2^22 voxels of density 0 and 2^22 of density 1. Counting in floats would stop the
    // peak at 2^24 and give density 1 the value 12.5 instead of 10.
    const int dimX = 4096;
    const int dimY = 5120 + 1024;
    std::vector<int16_t> samples(size_t(dimX) * dimY, 0);
    std::fill(samples.begin() + size_t(dimX) * 5120, samples.end(), int16_t(1));
    VolData volume;
    ASSERT_TRUE(TestVolume::load(volume, dimX, dimY, 1, samples));
    EXPECT_EQ(volume.getHistogram()[0], 50.0f);
    EXPECT_EQ(volume.getHistogram()[1], scaledBin(1 << 22, (1 << 24) + (1 << 22)));
    EXPECT_NEAR(volume.getHistogram()[1], 10.0f, 1e-5);
}

TEST(Histogram, SecondLoadKeepsNothingOfTheFirst) {
    VolData volume;
    ASSERT_TRUE(TestVolume::load(volume, 4, 1, 1, {300, 300, 301, 4095}));
    ASSERT_TRUE(TestVolume::load(volume, 3, 1, 1, {5, 6, 6}));
    for (int d = 0; d < kDensityCount; ++d) {
        const float expected = d == 6 ? 50.0f : d == 5 ? 25.0f : 0.0f;
        ASSERT_EQ(volume.getHistogram()[d], expected) << "density " << d;
    }
}

namespace {

bool isGrey(const TransferEntry& e, int grey, int alpha) {
    return e.red == grey && e.green == grey && e.blue == grey && e.alpha == alpha;
}

// The running-sum ramp: a single-precision step, a double-precision running value, each entry
// the running value plus 0.5 truncated.
std::vector<int> rampGreys(int start, int end) {
    std::vector<int> greys;
    if (start == end) return {0};
    const float step = 255.0f / float(end - start);
    double running = 0.0;
    for (int d = start; d <= end; ++d) {
        greys.push_back(int(running + 0.5));
        running += step;
    }
    return greys;
}

}  // namespace

TEST(GreyRamp, LoadWritesTheFullRampRoundedHalfUp) {
    VolData volume;
    ASSERT_TRUE(TestVolume::load(volume, 1, 1, 1, {42}));
    const TransferEntry* table = volume.getTransferTable();
    EXPECT_TRUE(isGrey(table[0], 0, 255));
    EXPECT_TRUE(isGrey(table[2048], 128, 255));
    EXPECT_TRUE(isGrey(table[4095], 255, 255));
    // 255 * d / 4095 is never within 0.001 of a half, so the running sum must agree with the
    // exact rational value rounded half up at every density.
    for (int d = 0; d < kDensityCount; ++d) {
        const int exact = (2 * 255 * d + 4095) / (2 * 4095);
        ASSERT_TRUE(isGrey(table[d], exact, 255)) << "density " << d << ": " << table[d].red;
    }
}

// setGreyRamp over part of the range: the entries inside follow the ramp, the rest keep what
// the table held.
struct RampCase {
    const char* name;
    int start;
    int end;
};

std::ostream& operator<<(std::ostream& out, const RampCase& c) {
    return out << c.name;
}

class GreyRampTest : public testing::TestWithParam<RampCase> {};

TEST_P(GreyRampTest, WritesOnlyItsRange) {
    const RampCase& c = GetParam();
    VolData volume;
    // Marks the table so untouched entries can be told from written ones.
    ControlPoint point;
    point.density = 4095;
    point.colour = 0x00030201;
    point.alpha = 0.0f;
    volume.buildTransferTable(0, 4095, &point, 1);
    volume.setGreyRamp(c.start, c.end);
    const TransferEntry* table = volume.getTransferTable();
    const std::vector<int> greys =
        c.start <= c.end ? rampGreys(c.start, c.end) : std::vector<int>{};
    for (int d = 0; d < kDensityCount; ++d) {
        const TransferEntry& e = table[d];
        if (d >= c.start && d <= c.end) {
            ASSERT_TRUE(isGrey(e, greys[d - c.start], 255)) << "density " << d << ": " << e.red;
        } else {
            ASSERT_TRUE(e.red == 1 && e.green == 2 && e.blue == 3) << "density " << d;
        }
    }
    if (c.start < c.end) {
        EXPECT_EQ(table[c.start].red, 0);
        EXPECT_EQ(table[c.end].red, 255);
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, GreyRampTest,
                         testing::Values(RampCase{"Middle", 100, 200}, RampCase{"Short", 7, 9},
                                         RampCase{"Odd", 13, 3000}, RampCase{"Single", 5, 5},
                                         RampCase{"Reversed", 200, 100}, RampCase{"Full", 0, 4095}),
                         [](const testing::TestParamInfo<RampCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(GreyRamp, SingleEntryIsGreyZero) {
    VolData volume;
    volume.setGreyRamp(5, 5);
    EXPECT_TRUE(isGrey(volume.getTransferTable()[5], 0, 255));
    EXPECT_TRUE(isGrey(volume.getTransferTable()[4], 0, 0));
    EXPECT_TRUE(isGrey(volume.getTransferTable()[6], 0, 0));
}

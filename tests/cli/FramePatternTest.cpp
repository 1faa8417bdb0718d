// Frame names of an image sequence from a pattern with one integer conversion.
#include "FramePattern.h"

#include <gtest/gtest.h>

namespace {

// Parses a printf-like pattern with FramePattern and compares the name it gives for a frame index,
// then feeds it patterns that parse must turn down.
struct NameCase {
    const char* pattern;
    int index;
    const char* path;
};

class FramePatternNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(FramePatternNameTest, FillsTheFrameNumber) {
    FramePattern pattern;
    std::string error;
    ASSERT_TRUE(pattern.parse(GetParam().pattern, error)) << error;
    EXPECT_EQ(pattern.path(GetParam().index), GetParam().path);
}

// The width is a minimum: %03d pads 7 to 007 but leaves 1234 whole, and %4d puts three blanks
// before 3. A doubled percent sign gives one, so %%%02d%% with 5 becomes %05%.
INSTANTIATE_TEST_SUITE_P(Cases, FramePatternNameTest,
                         ::testing::Values(NameCase{"frame_%03d.png", 7, "frame_007.png"},
                                           NameCase{"frame_%03d.png", 1234, "frame_1234.png"},
                                           NameCase{"%d.png", 12, "12.png"},
                                           NameCase{"out/a%%b_%4d.png", 3, "out/a%b_   3.png"},
                                           NameCase{"f%d", 0, "f0"},
                                           NameCase{"%%%02d%%", 5, "%05%"}));

TEST(FramePatternTest, RefusesPatternsWithoutExactlyOneIntegerConversion) {
    for (const char* bad : {"frame.png", "a%%b.png", "%d_%d.png", "%s.png", "%x.png", "%", "f%3",
                            "%-3d", "%100d", "%ld"}) {
        FramePattern pattern;
        std::string error;
        EXPECT_FALSE(pattern.parse(bad, error)) << bad;
        // The message must quote the refused pattern.
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}

}  // namespace

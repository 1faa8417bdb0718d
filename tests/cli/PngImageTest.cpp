// PngImage: round trip of RGB and RGBA pictures, the bottom-up conversion, and failures.
#include "PngImage.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

namespace fs = std::filesystem;

// Writes pictures to a scratch folder and reads them back, and compares a converted buffer with
// one written out by hand. The fixture makes a new folder before a test and deletes it afterwards,
// so the failure test can demand an empty one.
class PngImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "tessaron-png-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string folder;
};

TEST_F(PngImageTest, RoundTripKeepsEveryByte) {
    for (int channels : {3, 4}) {
        PngImage picture(5, 3, channels);
        // The bytes step by 37 and wrap at 256; 37 is odd, so all 45 or 60 values differ and a
        // swapped row, pixel or channel shows.
        for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = uint8_t(i * 37 + 11);
        const std::string path = folder + "/p" + std::to_string(channels) + ".png";
        ASSERT_TRUE(picture.write(path));
        PngImage back;
        ASSERT_TRUE(back.read(path));
        EXPECT_EQ(back.width, 5);
        EXPECT_EQ(back.height, 3);
        EXPECT_EQ(back.channels, channels);
        EXPECT_EQ(back.pixels, picture.pixels);
    }
}

TEST_F(PngImageTest, BottomUpBufferBecomesTopDownPicture) {
    // Two rows of two pixels: row 0 (bottom) red-ish, row 1 (top) blue-ish.
    const uint8_t rgba[16] = {10, 0, 0, 1, 20, 0, 0, 2, 0, 0, 30, 3, 0, 0, 40, 4};
    const PngImage rgb = PngImage::fromBottomUpRgba(rgba, 2, 2, 3);
    // The last source row comes first, 0,0,30 and 0,0,40, then row 0; with 3 channels the fourth
    // byte of each pixel is dropped.
    EXPECT_EQ(rgb.pixels, (std::vector<uint8_t>{0, 0, 30, 0, 0, 40, 10, 0, 0, 20, 0, 0}));
    const PngImage withAlpha = PngImage::fromBottomUpRgba(rgba, 2, 2, 4);
    EXPECT_EQ(withAlpha.pixels,
              (std::vector<uint8_t>{0, 0, 30, 3, 0, 0, 40, 4, 10, 0, 0, 1, 20, 0, 0, 2}));
}

TEST_F(PngImageTest, FailuresLeaveNoFile) {
    PngImage picture(2, 2, 3);
    std::string error;
    EXPECT_FALSE(picture.write(folder + "/absent/p.png", &error));
    EXPECT_FALSE(error.empty());
    // Neither 3 nor 4 channels, so write refuses it although the folder exists.
    PngImage invalid(2, 2, 2);
    EXPECT_FALSE(invalid.write(folder + "/bad.png", &error));
    EXPECT_TRUE(fs::is_empty(folder)) << "no temporary file may remain";
    PngImage back;
    EXPECT_FALSE(back.read(folder + "/none.png", &error));
}

// One progress bar over the frames of a sequence, driven by a real ray caster's frames.
#include "SequenceProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RayCaster.h"
#include "VolData.h"

namespace {

// Records every call in order.
class RecordingSink : public ProgressSink {
public:
    std::vector<std::string> calls;
    void setLabelText(const std::string& text) override { calls.push_back("label " + text); }
    void setRange(int minimum, int maximum) override {
        calls.push_back("range " + std::to_string(minimum) + " " + std::to_string(maximum));
    }
    void setPosition(int position) override {
        calls.push_back("position " + std::to_string(position));
    }
};

TEST(SequenceProgressTest, ThreeFramesMoveOneBarForwardOnly) {
    VolData volume;  // not loaded: generateImage then casts nothing, the protocol is the same
    RecordingSink sink;
    std::vector<std::string> expected = {"label Generating 3 frames...", "range 0 17"};
    for (int p = 0; p < 18; ++p) expected.push_back("position " + std::to_string(p));
    expected.insert(expected.end(), {"position 0", "label Progress"});

    // One frame's protocol, as generateImage reports it for a 6-row image.
    SequenceProgress sequence(&sink, 3);
    for (int frame = 0; frame < 3; ++frame) {
        sequence.beginFrame(frame);
        sequence.setLabelText("Generating image...");
        sequence.setRange(0, 5);
        for (int row = 0; row < 6; ++row) sequence.setPosition(row);
        sequence.setPosition(0);
        sequence.setLabelText("Progress");
    }
    sequence.finish();
    EXPECT_EQ(sink.calls, expected);
}

TEST(SequenceProgressTest, FollowsTheRayCastersOwnReports) {
    // A tiny loaded volume: the ray caster's reports, not a hand-written protocol.
    VolData volume;
    const std::string path = ::testing::TempDir() + "sequence-progress.dat";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const uint16_t header[3] = {4, 4, 4};
        std::fwrite(header, 2, 3, f);
        const std::vector<int16_t> samples(64, 3000);
        std::fwrite(samples.data(), 2, samples.size(), f);
        std::fclose(f);
    }
    ASSERT_TRUE(volume.loadFile(path));
    std::remove(path.c_str());
    RecordingSink sink;
    SequenceProgress sequence(&sink, 2);
    RayCaster* caster = RayCaster::instance();
    caster->setVolume(&volume);
    caster->setProgressBar(&sequence);
    caster->setProgressLabel(&sequence);
    caster->setImageSize(5, 4);
    for (int frame = 0; frame < 2; ++frame) {
        sequence.beginFrame(frame);
        caster->generateImage(true);
    }
    sequence.finish();
    RayCaster::destroyInstance();
    std::vector<std::string> expected = {"label Generating 2 frames...", "range 0 7"};
    for (int p = 0; p < 8; ++p) expected.push_back("position " + std::to_string(p));
    expected.insert(expected.end(), {"position 0", "label Progress"});
    EXPECT_EQ(sink.calls, expected);
}

}  // namespace

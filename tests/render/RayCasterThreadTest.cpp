// RayCaster with workers that really overlap: chosen rows are held back until later rows have
// started, so other workers overtake them, and frames are cast again and again in one process
// with 1, 2, 3 and more threads than the machine has cores. Every frame must equal the plain
// sequential reference byte for byte and every row must be cast exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RayCaster.h"
#include "ReferenceCaster.h"
#include "RenderTestVolume.h"
#include "VolData.h"

namespace {

ControlPoint point(int density, float alpha, uint32_t rgb) {
    ControlPoint p;
    p.density = density;
    p.alpha = alpha;
    p.colour = rgb;
    return p;
}

// Every row r with r % 4 == 1 waits (up to 0.3 s) until a row at least two further on has
// started: with two or more workers, others then take and cast rows past it meanwhile. Records
// which rows were started and how often.
class OvertakingRows {
public:
    OvertakingRows(int height_, bool wait)
        : starts(size_t(height_)), height(height_), waitForOthers(wait) {}

    void operator()(int row) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (row >= 0 && row < int(starts.size())) {
                ++starts[size_t(row)];
            } else {
                ++outOfRange;
            }
        }
        int seen = furthest.load();
        while (row > seen && !furthest.compare_exchange_weak(seen, row)) {
        }
        if (!waitForOthers || row % 4 != 1 || row + 2 >= height) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (furthest.load() < row + 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (furthest.load() >= row + 2) overtaken.fetch_add(1);
    }

    std::vector<int> starts;
    int outOfRange = 0;
    std::atomic<int> overtaken{0};

private:
    std::mutex mutex;
    std::atomic<int> furthest{-1};
    int height;
    bool waitForOthers;
};

struct View {
    int mode;
    Vector4 rotation;
};

class RayCasterThreadTest : public ::testing::Test {
protected:
    void SetUp() override { RayCaster::destroyInstance(); }
    void TearDown() override { RayCaster::destroyInstance(); }
};

}  // namespace

// Two views alternate, so a row a faulty frame leaves out still holds the other view's pixels.
TEST_F(RayCasterThreadTest, OvertakenRowsGiveTheSequentialImageInRepeatedFrames) {
    auto volume = RenderTestVolume::phantom(26, 21, 17);
    std::vector<ControlPoint> points{point(900, 0.0f, 0x000000), point(1100, 0.1f, 0x8CAAE6),
                                     point(3000, 0.9f, 0xF0FFFF)};
    volume->buildTransferTable(0, 4095, points.data(), int(points.size()));
    const int width = 23, height = 19;
    const std::vector<View> views{{3, Vector4(1, 0.5f, 0, -0.7f)},
                                  {1, Vector4(0.2f, 1, 0.1f, 2.1f)},
                                  {2, Vector4(0, 0, 1, 0.9f)}};
    RayCaster* caster = RayCaster::instance();
    caster->setVolume(volume.get());
    caster->setImageSize(width, height);
    caster->setTrilinear(true);
    caster->setStepSize(0.5f);
    caster->setHitValue(1500);

    // The references, one per view; the views accumulate, so each frame repeats the rotations.
    std::vector<std::vector<uint8_t>> expected;
    for (const View& view : views) {
        caster->setMode(view.mode);
        caster->rotate(view.rotation);
        expected.push_back(ReferenceCaster(*caster).image());
    }
    ASSERT_NE(expected[0], expected[1]);
    ASSERT_NE(expected[1], expected[2]);

    const int cores = int(std::thread::hardware_concurrency());
    const int manyThreads = std::max(cores, 1) + 2;
    int overtakenRows = 0;
    for (int repeat = 0; repeat < 3; ++repeat) {
        for (int threads : {1, 2, 3, manyThreads}) {
            RayCaster::destroyInstance();
            caster = RayCaster::instance();
            caster->setVolume(volume.get());
            caster->setImageSize(width, height);
            caster->setTrilinear(true);
            caster->setStepSize(0.5f);
            caster->setHitValue(1500);
            caster->setThreadCount(threads);
            for (size_t v = 0; v < views.size(); ++v) {
                caster->setMode(views[v].mode);
                caster->rotate(views[v].rotation);
                for (RayCaster::Skipping skipping :
                     {RayCaster::Skipping::Never, RayCaster::Skipping::Always}) {
                    caster->setSkipping(skipping);
                    OvertakingRows rows(height, threads > 1);
                    caster->setRowStartHook([&rows](int row) { rows(row); });
                    caster->generateImage(false);
                    caster->setRowStartHook(nullptr);
                    const std::string where = "threads " + std::to_string(threads) + " view " +
                                              std::to_string(v) + " repeat " +
                                              std::to_string(repeat) + " skipping " +
                                              std::to_string(int(skipping));
                    EXPECT_EQ(rows.starts, std::vector<int>(size_t(height), 1))
                        << "every row is started exactly once; " << where;
                    EXPECT_EQ(rows.outOfRange, 0) << where;
                    ASSERT_EQ(
                        std::memcmp(caster->getImage(), expected[v].data(), expected[v].size()), 0)
                        << where;
                    overtakenRows += rows.overtaken.load();
                }
            }
        }
    }
    // The overlap must really have happened, or the test shows nothing about it.
    EXPECT_GT(overtakenRows, 20);
}

// A load whose buffers cannot all be had: each buffer the loader asks for is refused in turn
// (returned as null, or with an exception thrown by the allocator), and every time the volume
// held before must stay exactly as it was while the log names the buffer that failed.
#include <gtest/gtest.h>

#include <map>
#include <new>
#include <string>
#include <vector>

#include "BufferAllocator.h"
#include "ControlPoint.h"
#include "LogCapture.h"
#include "TempFile.h"
#include "TestVolume.h"
#include "VolData.h"
#include "VolumeSnapshot.h"

namespace {

const std::string kPrefix = "[Tessaron|VolData|loadData]: ";
const std::string kExceptionPrefix = "[Tessaron|VolData|loadData|Exception aufgetreten]: ";

// The line a load writes when the buffer of that purpose cannot be allocated. A new buffer of
// the loader needs its own line here, or the test below fails for it.
const std::map<std::string, std::string> kNoMemoryLines = {
    {"samples", kPrefix + "Konnte nicht genügend Speicher für die Daten anlegen."},
    {"gradients", kPrefix + "Konnte nicht genügend Speicher für die Gradienten anlegen."},
};

enum class Refusal { Null, Throw };

// What an allocator throws when it refuses: a bad_alloc whose text names the buffer.
class RefusedBuffer : public std::bad_alloc {
public:
    explicit RefusedBuffer(std::string purpose) : text("no memory for " + purpose) {}
    const char* what() const noexcept override { return text.c_str(); }

private:
    std::string text;
};

// Passes every request on to the standard allocator and records it, except the one with the
// chosen number (counted from 0 within this allocator's life), which it refuses.
class RefusingAllocator : public BufferAllocator {
public:
    struct Request {
        std::string purpose;
        size_t bytes;
    };

    RefusingAllocator(int refuseAt, Refusal how) : refuseAt(refuseAt), how(how) {}

    void* allocate(size_t bytes, const char* purpose) override {
        const int number = int(requests.size());
        requests.push_back({purpose, bytes});
        if (number == refuseAt) {
            if (how == Refusal::Throw) throw RefusedBuffer(purpose);
            return nullptr;
        }
        return BufferAllocator::standard().allocate(bytes, purpose);
    }

    std::vector<Request> requests;

private:
    int refuseAt;
    Refusal how;
};

// The volume the failing loads try to replace the held one with: another shape than the held
// one, so a half-done replacement shows in the dimensions as well as in the buffers.
const uint16_t kNewX = 4, kNewY = 3, kNewZ = 5;
const std::vector<int16_t> kNewSamples = TestVolume::noise(size_t(kNewX) * kNewY * kNewZ, 99);

// A volume as the failing loads find it: either never loaded, or holding a 3 x 2 x 2 volume
// with an edited transfer table (so the table differs from what a load would write).
void prepare(VolData& volume, bool holdsVolume) {
    if (!holdsVolume) return;
    ASSERT_TRUE(TestVolume::load(volume, 3, 2, 2, {10, 20, 30, 40, 50, 60, 4095, 0, 7, 8, 9, 11}));
    ControlPoint points[1];
    points[0].density = 30;
    points[0].colour = 0x00102030;
    points[0].alpha = 0.5f;
    volume.buildTransferTable(5, 60, points, 1);
}

// The buffers one load of the new volume asks for, in order.
std::vector<RefusingAllocator::Request> buffersOfALoad(const std::string& path) {
    VolData volume;
    RefusingAllocator recorder(-1, Refusal::Null);
    volume.setBufferAllocator(&recorder);
    EXPECT_TRUE(volume.loadFile(path));
    return recorder.requests;
}

}  // namespace

TEST(LoadAllocation, ALoadAsksForItsSamplesAndGradientsAtTheirSizes) {
    const TempFile file(TestVolume::fileBytes(kNewX, kNewY, kNewZ, kNewSamples));
    const size_t voxels = size_t(kNewX) * kNewY * kNewZ;
    std::map<std::string, size_t> bytes;
    for (const auto& request : buffersOfALoad(file.path())) {
        EXPECT_EQ(bytes.count(request.purpose), 0u) << request.purpose << " asked for twice";
        bytes[request.purpose] = request.bytes;
    }
    EXPECT_EQ(bytes["samples"], 2 * voxels);
    EXPECT_EQ(bytes["gradients"], 12 * voxels);
}

TEST(LoadAllocation, EachRefusedBufferLeavesTheVolumeAsItWasAndIsNamedInTheLog) {
    const TempFile file(TestVolume::fileBytes(kNewX, kNewY, kNewZ, kNewSamples));
    const std::vector<RefusingAllocator::Request> buffers = buffersOfALoad(file.path());
    ASSERT_GE(buffers.size(), 2u);

    VolData direct;
    ASSERT_TRUE(direct.loadFile(file.path()));
    const VolumeSnapshot loadedDirectly(direct);

    for (size_t refused = 0; refused < buffers.size(); ++refused) {
        const std::string& purpose = buffers[refused].purpose;
        ASSERT_EQ(kNoMemoryLines.count(purpose), 1u) << "no log line known for " << purpose;
        for (Refusal how : {Refusal::Null, Refusal::Throw}) {
            for (bool holdsVolume : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << purpose << (how == Refusal::Null ? ", null" : ", thrown")
                             << (holdsVolume ? ", over a loaded volume" : ", into an empty one"));
                VolData volume;
                prepare(volume, holdsVolume);
                const VolumeSnapshot before(volume);

                RefusingAllocator allocator(int(refused), how);
                volume.setBufferAllocator(&allocator);
                {
                    LogCapture log;
                    EXPECT_FALSE(volume.loadFile(file.path()));
                    ASSERT_GT(allocator.requests.size(), refused) << "the refusal was not reached";
                    const std::string expected =
                        how == Refusal::Null ? kNoMemoryLines.at(purpose)
                                             : kExceptionPrefix + "no memory for " + purpose;
                    EXPECT_EQ(log.lines(), std::vector<std::string>{expected});
                }
                EXPECT_TRUE(VolumeSnapshot(volume) == before) << "the failed load changed it";

                // Nothing of the failed attempt lingers: with memory available again the same
                // file loads completely.
                volume.setBufferAllocator(nullptr);
                ASSERT_TRUE(volume.loadFile(file.path()));
                const VolumeSnapshot reloaded(volume);
                EXPECT_NE(reloaded.generation, before.generation);
                EXPECT_TRUE(sameContents(reloaded, loadedDirectly));
            }
        }
    }
}

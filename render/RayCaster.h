// The ray caster: one process-wide instance that casts one ray per pixel through the loaded
// volume with a parallel camera, in first-hit, maximum-intensity or composite mode, on every core.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "CropClip.h"
#include "CropRegion.h"
#include "EmptySpaceGrid.h"
#include "Matrix4.h"
#include "PixelRGBA.h"
#include "TransferEntry.h"
#include "Vector3.h"
#include "Vector4.h"

class ProgressSink;
class VolData;

class RayCaster {
public:
    // The single instance, created (and initialised) on first use.
    static RayCaster* instance();
    // Frees the image buffer and the object; the next instance() creates a fresh one.
    static void destroyInstance();

    // Writes the status text and every default: mode 1, step 1.0, hit value 2047, nearest
    // sampling, no light, 128 x 128 image and window, no image buffer, texture name -1.
    void init();

    void setVolume(VolData* volume_) { volume = volume_; }
    void setWindowSize(int width, int height);
    // Receives the progress range and positions of a full-quality frame; null reports nothing.
    void setProgressBar(ProgressSink* bar) { progressBar = bar; }
    // Receives the progress label texts; null reports nothing.
    void setProgressLabel(ProgressSink* label) { progressLabel = label; }
    void setHitValue(int value) { hitValue = value; }
    // Only a finite step greater than 0 is taken; any other value leaves the step unchanged,
    // because a ray's march ends only by a positive step.
    void setStepSize(float size);
    void setMode(int mode_) { mode = mode_; }
    void setTrilinear(bool trilinear_) { trilinear = trilinear_; }
    void setLight(bool light) { useLight = light; }
    // Stores the size and replaces the image buffer by one of width x height x 4 bytes (not
    // cleared). A side that is not greater than 0 leaves size and buffer unchanged.
    void setImageSize(int width, int height);

    // Turns the view about the axis (x, y, z), taken in volume coordinates, by w radians.
    void rotate(const Vector4& axisAngle);
    // Replaces the view matrix, e.g. by one a settings file kept.
    void setViewMatrix(const Matrix4& matrix) { viewMatrix = matrix; }

    // The crop box and the clipping plane of the frames that follow (see CropRegion.h); the
    // defaults cut nothing away.
    void setCropBox(const CropBox& box) { cropBox = box; }
    const CropBox& getCropBox() const { return cropBox; }
    void setClipPlane(const ClipPlane& plane) { clipPlane = plane; }
    const ClipPlane& getClipPlane() const { return clipPlane; }

    // Casts every pixel of the image in the current mode. With reportProgress the label reads
    // "Generating image..." and the bar advances once per row, from the calling thread; at the
    // end the bar returns to 0 and the label to "Progress". Allocates the buffer at the current
    // size when there is none; does nothing without a loaded volume.
    void generateImage(bool reportProgress);
    // Derives now, with the frame's threads, what every frame of the loaded volume shares (the
    // density ranges of the empty-space bricks), so that the next frame need not; frames keep it
    // until the volume is loaded anew. Optional: a frame derives it when it is missing.
    void prepareVolume();

    // One ray each, origin and direction as the camera forms them (direction w = 1).
    PixelRGBA castFirstHit(const Vector4& origin, const Vector4& direction) const;
    PixelRGBA castMaxIntensity(const Vector4& origin, const Vector4& direction) const;
    PixelRGBA castComposite(const Vector4& origin, const Vector4& direction) const;

    // Camera of the current volume, view matrix and image size: the origin of pixel (0, 0),
    // the steps to the next column and row, and the common ray direction. Needs a volume.
    void setupCamera(Vector4& rowStart, Vector4& stepX, Vector4& stepY, Vector4& direction) const;

    // Worker threads for generateImage; 0 (the default) uses every core. The pixels do not
    // depend on it.
    void setThreadCount(int count) { threadCount = count < 0 ? 0 : count; }
    int getThreadCount() const { return threadCount; }
    // Samples taken by the last generateImage: every sample position a ray visits, also where
    // the empty-space grid showed that the sample cannot change the pixel.
    uint64_t getSampleCount() const { return sampleCount; }

    // Whether generateImage consults the empty-space grid (and casts in packets where the
    // processor can). Automatic uses it whenever the bricks' ranges of the loaded volume are at
    // hand (prepareVolume, or an earlier frame) and otherwise for frames that take more than a
    // quarter of a sample position per voxel. The pixels do not depend on it.
    enum class Skipping { Automatic, Always, Never };
    void setSkipping(Skipping skipping_) { skipping = skipping_; }

    // Which instruction set casts rows in packets of rays in vector registers: None casts
    // one ray at a time. By default the best this processor has; a target it lacks selects that
    // default. The pixels and sample counts do not depend on it.
    enum class PacketTarget { None, Avx2, Avx512 };
    void setPacketTarget(PacketTarget target);
    PacketTarget getPacketTarget() const { return packetTarget; }
    // The targets this processor can run, the best last (empty without AVX2).
    static std::vector<PacketTarget> packetTargets();
    static PacketTarget bestPacketTarget();

    // For tests: called by the worker that takes a row, with the row's index, before the row is
    // cast; a hook that waits lets other workers overtake the row. Empty: no call.
    void setRowStartHook(std::function<void(int row)> hook) { rowStartHook = std::move(hook); }

    // Stopping a frame from another thread (the viewer's cancel): once requested, the casters
    // of generateImage take no further row and leave the row they cast before its next ray (or
    // packet of rays); generateImage then returns with the image partly cast and wasCancelled()
    // true. The request stays until cleared: a frame started while it stands casts nothing.
    void requestCancel() { cancelRequested.store(true, std::memory_order_relaxed); }
    void clearCancel() { cancelRequested.store(false, std::memory_order_relaxed); }
    // Whether the last generateImage stopped before every row was cast.
    bool wasCancelled() const { return cancelled; }

    const uint8_t* getImage() const { return image.get(); }
    int getImageWidth() const { return imageWidth; }
    int getImageHeight() const { return imageHeight; }
    int getWindowWidth() const { return windowWidth; }
    int getWindowHeight() const { return windowHeight; }
    uint32_t getImageTexture() const { return imageTexture; }
    void setImageTexture(uint32_t texture) { imageTexture = texture; }
    int getMode() const { return mode; }
    float getStepSize() const { return stepSize; }
    int getHitValue() const { return hitValue; }
    bool getTrilinear() const { return trilinear; }
    bool getLight() const { return useLight; }
    const Matrix4& getViewMatrix() const { return viewMatrix; }
    VolData* getVolume() const { return volume; }
    const char* getStatusText() const { return statusText; }

    ~RayCaster();
    RayCaster(const RayCaster&) = delete;
    RayCaster& operator=(const RayCaster&) = delete;

private:
    RayCaster();

    // Where the ray from origin enters the part of the volume that clip leaves (the whole
    // volume when it cuts nothing) and the length of its march; false when it misses that part.
    // A march whose step cannot shorten the length has length 0.
    bool marchStart(const CropClip& clip, const Vector4& origin, const Vector4& direction,
                    Vector3& entry, float& length) const;
    // The same with the region of the frame being cast.
    bool marchStart(const Vector4& origin, const Vector4& direction, Vector3& entry,
                    float& length) const {
        return marchStart(frameClip, origin, direction, entry, length);
    }
    // The region of the crop box and the plane in the current volume.
    CropClip cropClip() const;
    // One ray, with mode, filter, light and the use of the empty-space grid fixed at compile
    // time; adds the samples it takes.
    template <int Mode, bool Trilinear, bool Light, bool Skip>
    PixelRGBA castRay(const CropClip& clip, const Vector4& origin, const Vector4& direction,
                      uint64_t& samples) const;
    // The image rows [row, row + rows) from their start points starts[0 .. rows - 1]; returns
    // the samples taken.
    template <int Mode, bool Trilinear, bool Light, bool Skip>
    uint64_t castRows(int row, int rows, const Vector4* starts, const Vector4& stepX,
                      const Vector4& direction);
    using RowCaster = uint64_t (RayCaster::*)(int, int, const Vector4*, const Vector4&,
                                              const Vector4&);
    // The caster of the frame's rows and how many rows it takes at a time.
    struct RowCasting {
        RowCaster cast;
        int rows;
    };
    RowCasting chooseRowCaster(bool skip) const;
    // Every mode (1 first hit, 2 maximum intensity, 3 composite), nearest or trilinear, with or
    // without light, with the brick grid, in packets of four columns of neighbouring rows: eight
    // rays (two rows) with AVX2, sixteen (four rows) with AVX-512; rows may be fewer at the
    // image's foot.
    template <int Mode, bool Trilinear, bool Light>
    uint64_t castRowPacketsAvx2(int row, int rows, const Vector4* starts, const Vector4& stepX,
                                const Vector4& direction);
    template <int Mode, bool Trilinear, bool Light>
    uint64_t castRowPacketsAvx512(int row, int rows, const Vector4* starts, const Vector4& stepX,
                                  const Vector4& direction);
    template <int Mode, bool Trilinear, bool Light>
    static RowCasting packetCasterOf(PacketTarget target);
    template <int Mode, bool Skip>
    static constexpr std::array<RowCaster, 4> rowCastersOf();

    char statusText[80] = {};
    Matrix4 viewMatrix;
    VolData* volume = nullptr;
    int imageWidth = 128;
    int imageHeight = 128;
    int windowWidth = 128;
    int windowHeight = 128;
    std::unique_ptr<uint8_t[]> image;
    int hitValue = 2047;
    bool trilinear = false;
    bool useLight = false;
    uint32_t imageTexture = uint32_t(-1);
    int mode = 1;
    float stepSize = 1.0f;
    ProgressSink* progressBar = nullptr;
    ProgressSink* progressLabel = nullptr;
    int threadCount = 0;
    uint64_t sampleCount = 0;
    Skipping skipping = Skipping::Automatic;
    PacketTarget packetTarget = bestPacketTarget();
    EmptySpaceGrid grid;
    CropBox cropBox;
    ClipPlane clipPlane;
    // cropBox and clipPlane in the volume of the frame being cast (set by generateImage).
    CropClip frameClip{CropBox(), ClipPlane(), 1, 1, 1};
    std::function<void(int)> rowStartHook;
    std::atomic<bool> cancelRequested{false};
    bool cancelled = false;
    bool cancelRequestedNow() const { return cancelRequested.load(std::memory_order_relaxed); }
    // For maximum intensity: the largest density that yields the same pixel as each maximum.
    std::array<int, kDensityCount> maxLimit{};
    void buildMaxLimits();
    // For composite packets: each table entry in one word (red, green, blue, alpha from the low
    // byte up); false when an entry does not fit in bytes.
    std::array<uint32_t, kDensityCount> packedTable{};
    bool packedTableFits = false;
    // The first and the last density with a nonzero alpha (none: first above last).
    int firstOpaque = kDensityCount, lastOpaque = -1;
    void packTable();

    static RayCaster* theInstance;
};

/*
 * Turns raw 16-bit samples, read from a file with a 6-byte size header or handed over in a buffer,
 * into a volume ready for rendering, and answers sampling queries on it. Both load paths meet in
 * adoptSamples, which clamps the samples, derives histogram and gradients from the clamped values
 * and only then replaces the members. The grey ramp set there holds until buildTransferTable or
 * another setGreyRamp call writes over it. Gradient rows are computed on TBB threads, while
 * progress is reported from the calling thread. No lock guards the members, so a load must not
 * overlap queries on the same object.
 */
#include "VolData.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "DebugLog.h"
#include "GridSampling.h"

namespace {

const char* const kLoadPrefix = "[Tessaron|VolData|loadData]: ";
const char* const kExceptionPrefix = "[Tessaron|VolData|loadData|Exception aufgetreten]: ";
const char* const kNoMemoryForSamples = "Konnte nicht genügend Speicher für die Daten anlegen.";
const char* const kNoMemoryForGradients =
    "Konnte nicht genügend Speicher für die Gradienten anlegen.";

// Closes the stream on every way out of the load.
struct FileCloser {
    std::FILE* file = nullptr;
    ~FileCloser() { close(); }
    void close() {
        // The member is cleared before fclose, so the destructor does nothing after an explicit
        // close and the stream is closed once.
        std::FILE* open = file;
        file = nullptr;
        if (open) std::fclose(open);
    }
};

uint16_t readLittleEndian16(const unsigned char* bytes) {
    // Built from single bytes, so the result does not depend on the host's byte order: the bytes
    // 0x00 0x02 give 512.
    return uint16_t(bytes[0] | (bytes[1] << 8));
}

// Counts the densities into the 4096 bins and scales them so that the most frequent one reads
// 50.0. Counted in integers: a float bin would stop growing at 2^24.
void countHistogram(const int16_t* samples, size_t count, float* bins) {
    uint64_t counts[kDensityCount] = {};
    for (size_t i = 0; i < count; ++i) {
        const int v = samples[i];
        if (v >= 0 && v <= kMaxDensity) ++counts[v];
    }
    uint64_t maximum = 0;
    for (uint64_t c : counts) maximum = std::max(maximum, c);

    // With nothing counted the scale would divide by zero, so the bins are zeroed instead.
    if (maximum == 0) {
        std::fill(bins, bins + kDensityCount, 0.0f);
        return;
    }
    // With a maximum of 200 the scale is 1 / (200 * 0.02) = 0.25, so a bin that counted 40 reads
    // 10 and the fullest one 50.
    const double scale = 1.0 / (double(maximum) * double(0.02f));
    for (int i = 0; i < kDensityCount; ++i) bins[i] = float(double(counts[i]) * scale);
}

bool hostIsLittleEndian() {
    const uint16_t probe = 1;
    return *reinterpret_cast<const unsigned char*>(&probe) == 1;
}

}  // namespace

void LargeBufferDeleter::operator()(void* p) const {
    // Buffers go back through std::free, whichever allocator made them, so a BufferAllocator has
    // to hand out memory that free accepts.
    std::free(p);
}

template <typename T>
LargeBuffer<T> VolData::allocateBuffer(size_t count, const char* purpose) {
    // Without this test count * sizeof(T) could wrap around and yield a buffer far smaller than
    // asked for.
    if (count > SIZE_MAX / sizeof(T)) return nullptr;
    return LargeBuffer<T>(static_cast<T*>(bufferAllocator->allocate(count * sizeof(T), purpose)));
}

VolData::VolData() = default;
VolData::~VolData() = default;

bool VolData::loadFile(std::string path) {
    // Stored first, because loadData takes its path from fileName; calling loadData alone reads
    // the same path again.
    fileName = std::move(path);
    return loadData();
}

void VolData::reportLabel(const std::string& text) {
    if (progressLabel) progressLabel->setLabelText(text);
}

void VolData::reportRange(int minimum, int maximum) {
    if (progressBar) progressBar->setRange(minimum, maximum);
}

void VolData::reportPosition(int position) {
    if (progressBar) progressBar->setPosition(position);
}

bool VolData::loadData() {
    if (fileName.empty()) {
        debugLog(std::string(kLoadPrefix) + "Bitte zuerst ein File spezifizieren.");
        return false;
    }

    reportLabel("Loading Volume Data...");
    reportRange(0, 100);

    // Everything is read and derived into new buffers; the volume held so far is replaced only
    // once the whole new volume exists, by steps that cannot fail.
    int16_t newDimX = 0, newDimY = 0, newDimZ = 0;
    LargeBuffer<int16_t> newSamples;
    FileCloser closer;
    try {
        // Opened without waiting, so a named pipe with no writer is refused below instead of
        // blocking; for a regular file the flag changes nothing.
        const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        closer.file = ::fdopen(fd, "rb");
        // Once fdopen succeeds the stream owns the descriptor and closer releases both. If it
        // fails, the descriptor is still separate and has to be closed by hand.
        if (!closer.file) {
            ::close(fd);
            return false;
        }

        // The size is checked before anything is allocated, so a header cannot ask for more
        // memory than the file could ever fill.
        struct stat info {};
        // Only a regular file has a size that tells how much can be read; a directory or a pipe
        // also opens but is turned away here.
        if (fstat(fileno(closer.file), &info) != 0 || !S_ISREG(info.st_mode)) {
            debugLog(std::string(kLoadPrefix) + "Keine lesbare Datei: " + fileName);
            return false;
        }
        const uint64_t fileSize = uint64_t(info.st_size);
        if (fileSize < 6) {
            debugLog(std::string(kLoadPrefix) + "Datei zu kurz: 6 Bytes Kopf erwartet, " +
                     std::to_string(fileSize) + " Bytes vorhanden.");
            return false;
        }

        unsigned char header[6];
        if (std::fread(header, 1, 6, closer.file) != 6) {
            debugLog(std::string(kLoadPrefix) + "Kopf konnte nicht gelesen werden.");
            return false;
        }
        const uint16_t dims[3] = {readLittleEndian16(header), readLittleEndian16(header + 2),
                                  readLittleEndian16(header + 4)};
        for (uint16_t d : dims) {
            // The dimensions are kept as int16_t, so 32767 is the largest that fits; a zero would
            // make an empty volume.
            if (d == 0 || d > 32767) {
                debugLog(std::string(kLoadPrefix) + "Ungültige Dimensionen " +
                         std::to_string(dims[0]) + " x " + std::to_string(dims[1]) + " x " +
                         std::to_string(dims[2]) + " (erlaubt: 1 bis 32767 je Achse).");
                return false;
            }
        }
        const size_t count = size_t(dims[0]) * size_t(dims[1]) * size_t(dims[2]);  // < 2^45
        // Six header bytes plus two per voxel: 2 x 3 x 4 voxels need 6 + 24 * 2 = 54 bytes. A
        // longer file is accepted and the bytes after the last sample are not read.
        const uint64_t expected = 6 + uint64_t(count) * 2;
        if (fileSize < expected) {
            debugLog(std::string(kLoadPrefix) + "Datei zu kurz für " + std::to_string(dims[0]) +
                     " x " + std::to_string(dims[1]) + " x " + std::to_string(dims[2]) +
                     " Voxel: " + std::to_string(expected) + " Bytes erwartet, " +
                     std::to_string(fileSize) + " Bytes vorhanden.");
            return false;
        }
        newDimX = int16_t(dims[0]);
        newDimY = int16_t(dims[1]);
        newDimZ = int16_t(dims[2]);

        newSamples = allocateBuffer<int16_t>(count, "samples");
        if (!newSamples) {
            debugLog(std::string(kLoadPrefix) + kNoMemoryForSamples);
            return false;
        }

        // The samples arrive in a single fread, so the bar can only show a half-way mark before it
        // and the full mark after it.
        reportPosition(50);
        const size_t got = std::fread(newSamples.get(), 2, count, closer.file);
        reportPosition(100);
        // The size test above does not rule this out: the read can fail, or the file can shrink
        // after fstat.
        if (got != count) {
            debugLog(std::string(kLoadPrefix) + "Nur " + std::to_string(got) + " von " +
                     std::to_string(count) + " Dichtewerten konnten gelesen werden.");
            return false;
        }
        // The file is no longer needed, so it is not held open while the gradients are computed.
        closer.close();

        // The samples were read as raw little-endian pairs; on a big-endian host the two bytes of
        // each are swapped in place.
        if (!hostIsLittleEndian()) {
            auto* bytes = reinterpret_cast<unsigned char*>(newSamples.get());
            for (size_t i = 0; i < count; ++i) std::swap(bytes[2 * i], bytes[2 * i + 1]);
        }
    } catch (const std::exception& e) {
        debugLog(std::string(kExceptionPrefix) + e.what());
        return false;
    }
    return adoptSamples(newDimX, newDimY, newDimZ, std::move(newSamples));
}

LargeBuffer<int16_t> VolData::allocateSamples(size_t count) {
    return allocateBuffer<int16_t>(count, "samples");
}

bool VolData::loadSamples(std::string name, int sizeX, int sizeY, int sizeZ,
                          LargeBuffer<int16_t> newSamples) {
    // Checked as int, before the casts to int16_t below could cut a larger value down to a
    // valid-looking one. The buffer's length is not known here: it must hold at least sizeX *
    // sizeY * sizeZ samples.
    for (int d : {sizeX, sizeY, sizeZ}) {
        if (d < 1 || d > 32767) {
            debugLog(std::string(kLoadPrefix) + "Ungültige Dimensionen " + std::to_string(sizeX) +
                     " x " + std::to_string(sizeY) + " x " + std::to_string(sizeZ) +
                     " (erlaubt: 1 bis 32767 je Achse).");
            return false;
        }
    }
    if (!newSamples) {
        debugLog(std::string(kLoadPrefix) + kNoMemoryForSamples);
        return false;
    }
    if (!adoptSamples(int16_t(sizeX), int16_t(sizeY), int16_t(sizeZ), std::move(newSamples))) {
        return false;
    }
    // The name changes only after the volume has, so a failed load keeps the old name with the old
    // volume.
    fileName = std::move(name);
    return true;
}

// Takes dimensions already checked to be 1..32767 and a non-null buffer. The old volume stays in
// memory until the new one is complete, so the peak need is both together.
bool VolData::adoptSamples(int16_t newDimX, int16_t newDimY, int16_t newDimZ,
                           LargeBuffer<int16_t> newSamples) {
    const size_t count = size_t(newDimX) * size_t(newDimY) * size_t(newDimZ);
    LargeBuffer<float> newGradients;
    float newHistogram[kDensityCount];
    try {
        // Three floats make 12 bytes per voxel, six times the samples: a 512 x 512 x 512 volume
        // takes 256 MiB of samples and 1.5 GiB of gradients.
        newGradients = allocateBuffer<float>(count * 3, "gradients");
        if (!newGradients) {
            debugLog(std::string(kLoadPrefix) + kNoMemoryForGradients);
            return false;
        }

        // Densities outside 0..4095 have no histogram bin and no table entry: they are clamped
        // here once, so every later reader may index the tables directly.
        size_t clamped = 0;
        for (size_t i = 0; i < count; ++i) {
            const int16_t v = newSamples[i];
            if (v < 0 || v > kMaxDensity) {
                // A sample of -5 becomes 0 and one of 5000 becomes 4095. This has to come before
                // the histogram and the gradients, which are meant to describe the clamped values.
                newSamples[i] = v < 0 ? 0 : int16_t(kMaxDensity);
                ++clamped;
            }
        }
        if (clamped > 0) {
            debugLog(std::string(kLoadPrefix) + std::to_string(clamped) +
                     " Dichtewerte außerhalb von 0 bis 4095 wurden auf diesen Bereich begrenzt.");
        }

        countHistogram(newSamples.get(), count, newHistogram);
        reportLabel("Calculating gradients...");
        reportRange(0, uint16_t(newDimZ));
        fillGradients(newSamples.get(), newDimX, newDimY, newDimZ, newGradients.get());
    } catch (const std::exception& e) {
        debugLog(std::string(kExceptionPrefix) + e.what());
        return false;
    }

    // The new volume replaces the old one; nothing from here on can fail.
    dimX = newDimX;
    dimY = newDimY;
    dimZ = newDimZ;
    // The moves free the previous buffers, so pointers from earlier getSamples or getGradients
    // calls are invalid from here on.
    samples = std::move(newSamples);
    gradients = std::move(newGradients);
    std::copy(std::begin(newHistogram), std::end(newHistogram), std::begin(histogram));
    setGreyRamp(0, kMaxDensity);
    loaded = true;
    // The counter is shared by all VolData objects and atomic, so two loads on different threads
    // get different numbers. The first load gets 1, which leaves 0 for an object that has not
    // loaded.
    static std::atomic<uint64_t> loads{0};
    generation = ++loads;
    return true;
}

void VolData::computeHistogram() {
    // Before the first load the count is 0, which zeroes the bins without touching the null
    // pointer.
    countHistogram(samples.get(), samples ? voxelCount() : 0, histogram);
}

// Writes an opaque ramp from black at start to white at end and leaves entries outside the range
// as they are. A reversed range changes nothing; a range of one density makes that entry black.
void VolData::setGreyRamp(int start, int end) {
    if (start > end) return;
    const float step = end > start ? 255.0f / float(end - start) : 0.0f;
    double value = 0.0;
    for (int d = start; d <= end; ++d) {
        if (d >= 0 && d < kDensityCount) {
            const int32_t v = int32_t(value + 0.5);
            transferTable[d] = {v, v, v, 255};
        }
        // Advanced for densities outside the table too, so a range that begins below 0 keeps its
        // slope: from -100 to 155 the step is 1 and density 0 gets grey 100.
        value += step;
    }
}

void VolData::computeGradients() {
    reportLabel("Calculating gradients...");
    reportRange(0, uint16_t(dimZ));
    // Filled in a local buffer, so the present field survives when the memory cannot be had.
    LargeBuffer<float> field = allocateBuffer<float>(voxelCount() * 3, "gradients");
    if (!field) {
        debugLog(std::string(kLoadPrefix) + kNoMemoryForGradients);
        reportPosition(0);
        reportLabel("Progress");
        return;
    }
    fillGradients(samples.get(), dimX, dimY, dimZ, field.get());
    gradients = std::move(field);
}

void VolData::fillGradients(const int16_t* s, int nx, int ny, int nz, float* out) {
    const size_t sliceSize = size_t(nx) * size_t(ny);

    // One row of voxels; the six neighbours count as -1 outside the grid. Every voxel is
    // computed on its own with the same operations, so the field is the same for any number
    // of threads.
    auto computeRow = [&](int y, int z) {
        // Index of the row's first voxel: with nx = 4 and ny = 3, row y = 2 of slice z = 1 starts
        // at 2 * 4 + 1 * 12 = 20, and its gradients at float 60.
        const size_t rowStart = size_t(y) * nx + size_t(z) * sliceSize;
        const int16_t* row = s + rowStart;
        // A neighbour row beyond a face of the grid is passed as null, so no pointer outside the
        // buffer is formed.
        const int16_t* rowYm = y > 0 ? row - nx : nullptr;
        const int16_t* rowYp = y + 1 < ny ? row + nx : nullptr;
        const int16_t* rowZm = z > 0 ? row - sliceSize : nullptr;
        const int16_t* rowZp = z + 1 < nz ? row + sliceSize : nullptr;
        grid::gradientRow(row, rowYm, rowYp, rowZm, rowZp, nx, out + 3 * rowStart);
    };

    // Slices are done in batches in parallel; the calling thread reports each finished slice
    // in order, so the progress bar sees 0, 1, ..., dimZ - 1 as before.
    const int batch = 8;
    for (int z0 = 0; z0 < nz; z0 += batch) {
        const int z1 = std::min(nz, z0 + batch);
        const int rows = (z1 - z0) * ny;
        // One index runs over all rows of the batch: with ny = 100 and z0 = 8, i = 250 is row 50
        // of slice 10. Each row writes its own part of out, so no lock is needed, and parallel_for
        // returns only when the whole batch is done.
        tbb::parallel_for(tbb::blocked_range<int>(0, rows), [&](const tbb::blocked_range<int>& r) {
            for (int i = r.begin(); i != r.end(); ++i) computeRow(i % ny, z0 + i / ny);
        });
        for (int z = z0; z < z1; ++z) reportPosition(z);
    }
    reportPosition(0);
    reportLabel("Progress");
}

int16_t VolData::getDensityTrilinear(float x, float y, float z) const {
    // The range test must come first, since the index below is formed without any check.
    if (!grid::inTrilinearRange(dimX, dimY, dimZ, x, y, z)) return -1;
    const size_t sy = size_t(dimX), sz = size_t(dimX) * size_t(dimY);
    // Cutting the coordinates to int gives the cell's lowest corner. In a 10 x 20 x 30 volume,
    // (1.5, 2.25, 3.0) starts at 1 + 10 * 2 + 200 * 3 = 621; sy and sz are the steps to the next
    // row and slice.
    const int16_t* v = samples.get() + size_t(int(x)) + sy * size_t(int(y)) + sz * size_t(int(z));
    return grid::blendTrilinear(v, sy, sz, x, y, z);
}

Vector3 VolData::getGradientTrilinear(float x, float y, float z) const {
    return grid::gradientTrilinear(
        x, y, z, [this](int gx, int gy, int gz) { return getGradient(gx, gy, gz); });
}

bool VolData::clipRay(float ox, float oy, float oz, float dx, float dy, float dz, Vector3& entry,
                      Vector3& exit) const {
    return grid::clipRay(dimX, dimY, dimZ, ox, oy, oz, dx, dy, dz, entry, exit);
}

void VolData::buildTransferTable(int start, int end, ControlPoint* points, int count) {
    // Clearing first leaves densities outside [start, end] black and fully transparent. With
    // points given and start > end, the whole table stays that way.
    std::fill(std::begin(transferTable), std::end(transferTable), TransferEntry{});
    if (count <= 0 || points == nullptr) {
        setGreyRamp(start, end);
        return;
    }
    assert(count <= 30 && "the editor holds at most 30 control points");
    // The cursors in the loop below only move forward, which works only on points sorted by
    // density. The caller sees the new order.
    std::qsort(points, size_t(count), sizeof(ControlPoint), compareControlPoints);

    // The opacity curve's knots: the range start at 0, the points inside the range, the range
    // end at 1.
    struct Knot {
        int density;
        float alpha;
    };
    Knot knots[32];
    int knotCount = 0;
    knots[knotCount++] = {start, 0.0f};
    // The limit of 31 keeps the last of the 32 slots free for the end knot. Points outside the
    // range give no knot but still take part in the choice of colour.
    for (int i = 0; i < count && knotCount < 31; ++i) {
        if (points[i].density >= start && points[i].density <= end) {
            knots[knotCount++] = {points[i].density, points[i].alpha};
        }
    }
    knots[knotCount++] = {end, 1.0f};

    int above = 0;    // first point whose density is greater than j
    int lower = 0;    // last knot whose density is below j
    int atPoint = 1;  // first inner knot whose density is not below j
    for (int j = start; j <= end; ++j) {
        while (above < count && points[above].density <= j) ++above;
        while (lower + 1 < knotCount && knots[lower + 1].density < j) ++lower;
        while (atPoint < knotCount - 1 && knots[atPoint].density < j) ++atPoint;

        float alpha;
        // A point exactly at j wins over the fixed 0 and 1 at the range ends. Of several points at
        // one density the first in sorted order sets the opacity there, and the last is where the
        // next segment begins.
        if (atPoint < knotCount - 1 && knots[atPoint].density == j) {
            alpha = knots[atPoint].alpha;
        } else if (j == start) {
            alpha = 0.0f;
        } else if (j == end) {
            alpha = 1.0f;
        } else {
            // Here a.density < j <= b.density, so the divisor is positive. Between knots (100,
            // 0.0) and (300, 0.5), j = 200 gives 0.25, stored as 64.
            const Knot& a = knots[lower];
            const Knot& b = knots[lower + 1];
            alpha =
                a.alpha + (b.alpha - a.alpha) * float(j - a.density) / float(b.density - a.density);
        }
        // Skipped only after the cursors have moved, so a range reaching beyond the table keeps
        // its curve inside it.
        if (j < 0 || j >= kDensityCount) continue;

        // Colour is stepped, not blended: each density takes the next higher point's colour, and
        // from the last point on that point's own. With points at 100 and 200, densities up to 99
        // get the first colour and 100 upward the second.
        const uint32_t colour = points[above < count ? above : count - 1].colour;
        TransferEntry& entry = transferTable[j];
        // Red sits in the lowest byte: 0x336699 gives red 153, green 102, blue 51.
        entry.red = int32_t(colour & 0xFF);
        entry.green = int32_t((colour >> 8) & 0xFF);
        entry.blue = int32_t((colour >> 16) & 0xFF);
        entry.alpha = std::clamp(int32_t(255.0 * double(alpha) + 0.5), 0, 255);
    }
}

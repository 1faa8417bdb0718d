#include "SlabVolume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

uint16_t readLittleEndian16(const unsigned char* bytes) {
    return uint16_t(bytes[0] | (bytes[1] << 8));
}

bool hostIsLittleEndian() {
    const uint16_t probe = 1;
    return *reinterpret_cast<const unsigned char*>(&probe) == 1;
}

std::string refused(const std::string& path, const std::string& reason) {
    return "volume '" + path + "' refused: " + reason;
}

}  // namespace

SlabVolume::FileDescriptor::~FileDescriptor() {
    if (fd >= 0) ::close(fd);
}

int SlabLayout::owner(int z) const {
    z = std::clamp(z, 0, dimZ - 1);
    // begin(r) <= z < end(r): start from the even guess and correct where rounding put the
    // boundary on the other side (or, with more ranks than layers, slabs are empty).
    int r = int(int64_t(z) * ranks / dimZ);
    while (r > 0 && begin(r) > z) --r;
    while (r + 1 < ranks && end(r) <= z) ++r;
    return r;
}

bool SlabVolume::openRegular(FileDescriptor& file, uint64_t& size, std::string& error) const {
    // Without O_NONBLOCK, opening a named pipe waits for a writer, possibly forever; only a
    // regular file is read (pread ignores the flag there).
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0) {
        error = "cannot open volume '" + path + "': " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = refused(path, "Keine lesbare Datei: " + path);
        return false;
    }
    size = uint64_t(info.st_size);
    return true;
}

bool SlabVolume::readHeader(const std::string& path_, std::string& error) {
    path = path_;
    FileDescriptor file;
    uint64_t fileSize = 0;
    if (!openRegular(file, fileSize, error)) return false;
    if (fileSize < 6) {
        error = refused(path, "Datei zu kurz: 6 Bytes Kopf erwartet, " + std::to_string(fileSize) +
                                  " Bytes vorhanden.");
        return false;
    }
    unsigned char header[6];
    if (::pread(file.fd, header, 6, 0) != 6) {
        error = refused(path, "Kopf konnte nicht gelesen werden.");
        return false;
    }
    const uint16_t dims[3] = {readLittleEndian16(header), readLittleEndian16(header + 2),
                              readLittleEndian16(header + 4)};
    for (uint16_t d : dims) {
        if (d == 0 || d > 32767) {
            error = refused(path, "Ungültige Dimensionen " + std::to_string(dims[0]) + " x " +
                                      std::to_string(dims[1]) + " x " + std::to_string(dims[2]) +
                                      " (erlaubt: 1 bis 32767 je Achse).");
            return false;
        }
    }
    const uint64_t count = uint64_t(dims[0]) * dims[1] * dims[2];
    const uint64_t expected = 6 + count * 2;
    if (fileSize < expected) {
        error = refused(path, "Datei zu kurz für " + std::to_string(dims[0]) + " x " +
                                  std::to_string(dims[1]) + " x " + std::to_string(dims[2]) +
                                  " Voxel: " + std::to_string(expected) + " Bytes erwartet, " +
                                  std::to_string(fileSize) + " Bytes vorhanden.");
        return false;
    }
    dimX = dims[0];
    dimY = dims[1];
    dimZ = dims[2];
    return true;
}

bool SlabVolume::readSlab(int rank, int ranks, SlabNeeds needs, std::string& error) {
    const SlabLayout layout{dimZ, ranks};
    slabBegin = layout.begin(rank);
    slabEnd = layout.end(rank);
    const bool withGradients =
        needs == SlabNeeds::Gradients || needs == SlabNeeds::TrilinearGradients;
    const bool trilinear =
        needs == SlabNeeds::TrilinearDensities || needs == SlabNeeds::TrilinearGradients;
    // A trilinear cell reads one layer ahead; a gradient reads one sample layer each side, and
    // the trilinear gradient one gradient layer ahead.
    gradientBegin = gradientEnd = slabBegin;
    if (withGradients) gradientEnd = std::min(dimZ, slabEnd + (trilinear ? 1 : 0));
    sampleBegin = std::max(0, slabBegin - (withGradients ? 1 : 0));
    sampleEnd = std::min(dimZ, withGradients ? gradientEnd + 1 : slabEnd + (trilinear ? 1 : 0));

    const size_t layer = size_t(dimX) * size_t(dimY);
    const size_t count = layer * size_t(sampleEnd - sampleBegin);
    try {
        samples.assign(count, 0);
        gradients.assign(3 * layer * size_t(gradientEnd - gradientBegin), 0.0f);
    } catch (const std::bad_alloc&) {
        samples = {};
        gradients = {};
        error = refused(path, "Konnte nicht genügend Speicher für die Daten anlegen.");
        return false;
    }

    FileDescriptor file;
    uint64_t fileSize = 0;
    if (!openRegular(file, fileSize, error)) return false;
    // The slab is one contiguous run of the file: z is the slowest axis.
    auto* bytes = reinterpret_cast<char*>(samples.data());
    size_t remaining = count * 2;
    off_t offset = off_t(6 + uint64_t(sampleBegin) * layer * 2);
    while (remaining > 0) {
        const ssize_t got =
            ::pread(file.fd, bytes, std::min<size_t>(remaining, size_t(1) << 30), offset);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            error = refused(path, std::string("Dichtewerte konnten nicht gelesen werden: ") +
                                      (got < 0 ? std::strerror(errno) : "Datei zu kurz"));
            return false;
        }
        bytes += got;
        offset += got;
        remaining -= size_t(got);
    }

    if (!hostIsLittleEndian()) {
        auto* b = reinterpret_cast<unsigned char*>(samples.data());
        for (size_t i = 0; i < count; ++i) std::swap(b[2 * i], b[2 * i + 1]);
    }
    // Clamped as the loader clamps, ghosts included; counted for the own layers only, so the
    // sums over all ranks are the whole volume's.
    const size_t ownBegin = layer * size_t(slabBegin - sampleBegin);
    const size_t ownEnd = layer * size_t(slabEnd - sampleBegin);
    std::fill(counts.begin(), counts.end(), 0);
    clamped = 0;
    for (size_t i = 0; i < count; ++i) {
        int16_t v = samples[i];
        const bool own = i >= ownBegin && i < ownEnd;
        if (v < 0 || v > kMaxDensity) {
            v = v < 0 ? 0 : int16_t(kMaxDensity);
            samples[i] = v;
            if (own) ++clamped;
        }
        if (own) ++counts[size_t(v)];
    }
    if (withGradients) computeGradients();
    return true;
}

void SlabVolume::computeGradients() {
    const int nx = dimX, ny = dimY, nz = dimZ;
    const size_t sliceSize = size_t(nx) * size_t(ny);
    // The loader's central differences: neighbours outside the whole grid count as -1; inside
    // it, every neighbour layer a held gradient layer reads is held too.
    auto computeRow = [&](int y, int z) {
        const int16_t* row = samples.data() + sampleIndex(0, y, z);
        const int16_t* rowYm = y > 0 ? row - nx : nullptr;
        const int16_t* rowYp = y + 1 < ny ? row + nx : nullptr;
        const int16_t* rowZm = z > 0 ? row - sliceSize : nullptr;
        const int16_t* rowZp = z + 1 < nz ? row + sliceSize : nullptr;
        grid::gradientRow(row, rowYm, rowYp, rowZm, rowZp, nx,
                          gradients.data() + 3 * gradientIndex(0, y, z));
    };
    const int rows = (gradientEnd - gradientBegin) * ny;
    tbb::parallel_for(tbb::blocked_range<int>(0, rows), [&](const tbb::blocked_range<int>& r) {
        for (int i = r.begin(); i != r.end(); ++i) computeRow(i % ny, gradientBegin + i / ny);
    });
}

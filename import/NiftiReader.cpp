// NIfTI-1 and NIfTI-2 (.nii, .nii.gz, .hdr/.img) through the nifti2 library. Voxels stay in
// the file's storage order (i fastest); the orientation matrices are not applied.
//
// The library reads the header; the dimensions are checked against the raw header (the library
// turns a side of 0 into 1) and the chosen frame's samples are read here, as stored: the
// library's own reading replaces NaN and infinities, which the value mapping must see.
#include <nifti2_io.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "ImportedVolume.h"
#include "SampleConversion.h"

namespace {

// Deleter for the unique_ptr in readNifti, so the library's image is released on every refusal
// thrown after the header is read.
struct ImageFree {
    void operator()(nifti_image* image) const { nifti_image_free(image); }
};

// Types outside this list, such as complex or RGB samples, return false and leave *type unset, so
// the caller must refuse before using it.
bool sampleTypeOf(int datatype, SampleType* type) {
    switch (datatype) {
    case DT_INT8: *type = SampleType::Int8; return true;
    case DT_UINT8: *type = SampleType::UInt8; return true;
    case DT_INT16: *type = SampleType::Int16; return true;
    case DT_UINT16: *type = SampleType::UInt16; return true;
    case DT_INT32: *type = SampleType::Int32; return true;
    case DT_UINT32: *type = SampleType::UInt32; return true;
    case DT_INT64: *type = SampleType::Int64; return true;
    case DT_UINT64: *type = SampleType::UInt64; return true;
    case DT_FLOAT32: *type = SampleType::Float32; return true;
    case DT_FLOAT64: *type = SampleType::Float64; return true;
    default: return false;
    }
}

// Copies byte by byte into a local, so the source needs no alignment. With swap the bytes go in
// reversed: 00 00 01 5C on a little-endian host then loads as 348.
template <typename T>
T loadSwapped(const unsigned char* bytes, bool swap) {
    unsigned char copy[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) copy[i] = bytes[swap ? sizeof(T) - 1 - i : i];
    T value;
    std::memcpy(&value, copy, sizeof(T));
    return value;
}

// The dimensions as the header file holds them, before the library's corrections; version 1
// (NIfTI-1 or ANALYZE) or 2. False when the header cannot be read.
struct RawHeader {
    int version = 0;
    // dim[0] is the number of dimensions and dim[1] to dim[7] are the sides; entries past dim[0]
    // carry no meaning.
    int64_t dim[8] = {};
};

bool readRawHeader(const std::string& headerFile, RawHeader* header) {
    znzFile file = znzopen(headerFile.c_str(), "rb", nifti_is_gzfile(headerFile.c_str()));
    if (znz_isnull(file)) return false;
    // Large enough for the 540-byte NIfTI-2 header; a version 1 file may be shorter than that, so
    // only 348 bytes are required below.
    unsigned char bytes[540] = {};
    const size_t got = znzread(bytes, 1, sizeof bytes, file);
    znzclose(file);
    if (got < 348) return false;
    // The leading size field reveals both version and byte order: 348 or 540 must appear either as
    // stored or with its bytes reversed. A size that matches neither way ends in false.
    for (bool swap : {false, true}) {
        const int32_t size = loadSwapped<int32_t>(bytes, swap);
        if (size == 348) {
            header->version = 1;
            // Version 1 keeps its dimensions as eight 16-bit integers from byte 40; version 2
            // keeps them as eight 64-bit integers from byte 16.
            for (int i = 0; i < 8; ++i) header->dim[i] = loadSwapped<int16_t>(bytes + 40 + 2 * i, swap);
        } else if (size == 540 && got == 540) {
            header->version = 2;
            for (int i = 0; i < 8; ++i) header->dim[i] = loadSwapped<int64_t>(bytes + 16 + 8 * i, swap);
        } else {
            continue;
        }
        // Callers index dim up to dim[0], so a count outside 1 to 7 must not get through: it would
        // run past the eight entries.
        if (header->dim[0] >= 1 && header->dim[0] <= 7) return true;
    }
    return false;
}

// Reverses each sample in place; for 4-byte samples, bytes 0 and 3 and bytes 1 and 2 trade places.
// size must be at least 1, since size - 1 is unsigned.
void swapSamples(unsigned char* bytes, size_t count, size_t size) {
    for (size_t i = 0; i < count; ++i) {
        unsigned char* p = bytes + i * size;
        for (size_t a = 0, b = size - 1; a < b; ++a, --b) std::swap(p[a], p[b]);
    }
}

}  // namespace

ImportedVolume readNifti(const std::string& path, const ReadOptions& options) {
    std::unique_ptr<nifti_image, ImageFree> image;
    {
        // The library reports its own errors on standard error; ours is the one line.
        LibraryOutputSilencer silence;
        nifti_set_debug_level(0);
        // The 0 asks for the header only; the samples are read further down, after the size
        // checks.
        image.reset(nifti_image_read(path.c_str(), 0));
    }
    if (!image) throw ImportError("'" + path + "' is not a readable NIfTI image");
    RawHeader raw;
    if (image->fname == nullptr || !readRawHeader(image->fname, &raw)) {
        throw ImportError("'" + path + "' is not a readable NIfTI image");
    }
    SampleType type;
    if (!sampleTypeOf(image->datatype, &type)) {
        throw ImportError("'" + path + "': unsupported NIfTI sample type " +
                          std::string(nifti_datatype_string(image->datatype)));
    }
    const int64_t ndim = raw.dim[0];
    for (int64_t d = 1; d <= ndim; ++d) {
        if (raw.dim[d] < 1) {
            throw ImportError("'" + path + "': the image has a side of " +
                              std::to_string(raw.dim[d]) + " (dimension " + std::to_string(d) +
                              ")");
        }
    }
    // Trailing dimensions of 1 are harmless: 64 x 64 x 30 x 10 x 1 is read as ten frames, while a
    // fifth side of 3 is refused.
    for (int64_t d = 5; d <= ndim; ++d) {
        if (raw.dim[d] > 1) {
            throw ImportError("'" + path + "': images of more than four dimensions are not "
                              "supported");
        }
    }
    ImportedVolume volume;
    for (int a = 0; a < 3; ++a) {
        // Axes the header does not have become 1, so a 256 x 256 image is a volume of 256 x 256 x
        // 1.
        volume.dims[a] = a + 1 <= ndim ? raw.dim[a + 1] : 1;
        const double spacing = std::fabs(image->pixdim[a + 1]);
        volume.spacing[a] = std::isfinite(spacing) ? spacing : 0.0;
    }
    const int64_t frames = ndim >= 4 ? raw.dim[4] : 1;
    if (options.frame < 0 || options.frame >= frames) {
        throw ImportError("--frame " + std::to_string(options.frame) + ": '" + path + "' has " +
                          std::to_string(frames) + (frames == 1 ? " frame" : " frames") +
                          " (0.." + std::to_string(frames - 1) + ")");
    }
    // Must come before voxelCount(), whose size_t product could wrap for the 64-bit sides a
    // NIfTI-2 header can claim.
    checkGridSize(volume.dims, sampleSize(type), "'" + path + "'");

    // The whole data the header claims must be there (all frames), in 128-bit arithmetic.
    const size_t size = sampleSize(type);
    const size_t count = volume.voxelCount();
    const unsigned __int128 frameBytes = (unsigned __int128)count * size;
    const unsigned __int128 claimed = frameBytes * (unsigned __int128)frames;
    const std::string dataFile = image->iname ? image->iname : "";
    std::string reason;
    if (!checkInputFile(dataFile, &reason)) {
        throw ImportError("'" + path + "': cannot read its image data '" + dataFile + "': " + reason);
    }
    const int64_t offset = image->iname_offset;
    // A negative offset counts as 0 here and again when the start of the frame is computed; the
    // two must agree, or the checked range is not the one read.
    checkDataFits(dataFile, offset < 0 ? 0 : uint64_t(offset), claimed,
                  nifti_is_gzfile(dataFile.c_str()) != 0, "'" + path + "'");

    // Holds only the chosen frame, however many the file has, and is allocated only after the grid
    // and the file's size have been checked.
    std::vector<unsigned char> bytes(count * size);
    znzFile file = znzopen(dataFile.c_str(), "rb", nifti_is_gzfile(dataFile.c_str()));
    if (znz_isnull(file)) {
        throw ImportError("'" + path + "': the image data cannot be read (missing or short)");
    }
    // Frames lie one after another. For 64 x 64 x 30 16-bit samples a frame is 245760 bytes, so
    // frame 2 with offset 352 starts at 352 + 491520 = 491872.
    const unsigned __int128 start =
        (unsigned __int128)(offset < 0 ? 0 : offset) + frameBytes * (unsigned __int128)options.frame;
    // The range is tested before the cast to long. A start out of range or a failed seek leaves
    // got at 0, which the length test below refuses, as bytes is never empty here.
    const bool positioned = start <= (unsigned __int128)INT64_MAX &&
                            znzseek(file, long(start), SEEK_SET) >= 0;
    const size_t got = positioned ? znzread(bytes.data(), 1, bytes.size(), file) : 0;
    znzclose(file);
    // The buffer starts zero-filled, so accepting a short read would pass the missing tail off as
    // samples of 0.
    if (got != bytes.size()) {
        throw ImportError("'" + path + "': the image data is shorter than its header says");
    }
    // The swap has to precede convertSamples, which gets no byte order; single-byte samples need
    // none.
    if (size > 1 && image->byteorder != nifti_short_order()) swapSamples(bytes.data(), count, size);

    // A slope of 0 means the values are not scaled.
    double slope = image->scl_slope, intercept = image->scl_inter;
    // Slope and intercept are dropped together: a slope of 2 with a NaN intercept yields the
    // stored values, not doubled ones.
    if (slope == 0.0 || !std::isfinite(slope) || !std::isfinite(intercept)) {
        slope = 1.0;
        intercept = 0.0;
    }
    volume.values.resize(count);
    convertSamples(bytes.data(), type, count, slope, intercept, volume.values.data());
    // The raw version is tested first, because version 1 covers both ANALYZE and NIfTI-1 and only
    // nifti_type tells those two apart.
    volume.description = std::string(raw.version == 2                              ? "NIfTI-2"
                                     : image->nifti_type == NIFTI_FTYPE_ANALYZE ? "ANALYZE"
                                                                                 : "NIfTI-1") +
                         " " + nifti_datatype_string(image->datatype) +
                         (frames > 1 ? ", frame " + std::to_string(options.frame) + " of " +
                                           std::to_string(frames)
                                     : std::string());
    volume.sourceFiles.push_back(path);
    // With a header and image pair opened by its .hdr, the samples come from a second file, which
    // is listed too; a single .nii is listed once.
    if (dataFile != path) volume.sourceFiles.push_back(dataFile);
    return volume;
}

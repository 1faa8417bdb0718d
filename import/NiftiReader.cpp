// NIfTI-1 and NIfTI-2 (.nii, .nii.gz, .hdr/.img) through the nifti2 library. Voxels stay in
// the file's storage order (i fastest); the orientation matrices are not applied.
#include <nifti2_io.h>

#include <cmath>
#include <memory>
#include <new>

#include "ImportedVolume.h"
#include "SampleConversion.h"

namespace {

struct ImageFree {
    void operator()(nifti_image* image) const { nifti_image_free(image); }
};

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

}  // namespace

ImportedVolume readNifti(const std::string& path, const ReadOptions& options) {
    // The library reports its own errors on standard error; ours is the one line.
    nifti_set_debug_level(0);
    std::unique_ptr<nifti_image, ImageFree> image(nifti_image_read(path.c_str(), 0));
    if (!image) throw ImportError("'" + path + "' is not a readable NIfTI image");
    SampleType type;
    if (!sampleTypeOf(image->datatype, &type)) {
        throw ImportError("'" + path + "': unsupported NIfTI sample type " +
                          std::string(nifti_datatype_string(image->datatype)));
    }
    const int64_t ndim = image->dim[0];
    for (int64_t d = 5; d <= ndim && d <= 7; ++d) {
        if (image->dim[d] > 1) {
            throw ImportError("'" + path + "': images of more than four dimensions are not "
                              "supported");
        }
    }
    ImportedVolume volume;
    for (int a = 0; a < 3; ++a) {
        volume.dims[a] = a + 1 <= ndim ? image->dim[a + 1] : 1;
        const double spacing = std::fabs(image->pixdim[a + 1]);
        volume.spacing[a] = std::isfinite(spacing) ? spacing : 0.0;
    }
    const int64_t frames = ndim >= 4 ? std::max<int64_t>(image->dim[4], 1) : 1;
    if (options.frame < 0 || options.frame >= frames) {
        throw ImportError("--frame " + std::to_string(options.frame) + ": '" + path + "' has " +
                          std::to_string(frames) + (frames == 1 ? " frame" : " frames") +
                          " (0.." + std::to_string(frames - 1) + ")");
    }
    checkGridSize(volume.dims, sampleSize(type), "'" + path + "'");

    int64_t pick[8] = {0, -1, -1, -1, options.frame, -1, -1, -1};
    if (ndim < 4) pick[4] = -1;
    void* raw = nullptr;
    const int64_t bytes = nifti_read_collapsed_image(image.get(), pick, &raw);
    std::unique_ptr<void, decltype(&std::free)> rawOwner(raw, &std::free);
    if (bytes < 0 || raw == nullptr) {
        throw ImportError("'" + path + "': the image data cannot be read (missing or short)");
    }
    const size_t count = volume.voxelCount();
    if (size_t(bytes) < count * sampleSize(type)) {
        throw ImportError("'" + path + "': the image data is shorter than its header says");
    }
    // A slope of 0 means the values are not scaled.
    double slope = image->scl_slope, intercept = image->scl_inter;
    if (slope == 0.0 || !std::isfinite(slope) || !std::isfinite(intercept)) {
        slope = 1.0;
        intercept = 0.0;
    }
    volume.values.resize(count);
    convertSamples(raw, type, count, slope, intercept, volume.values.data());
    volume.description = std::string(image->nifti_type >= NIFTI_FTYPE_NIFTI2_1 ? "NIfTI-2"
                                     : image->nifti_type == NIFTI_FTYPE_ANALYZE ? "ANALYZE"
                                                                                 : "NIfTI-1") +
                         " " + nifti_datatype_string(image->datatype) +
                         (frames > 1 ? ", frame " + std::to_string(options.frame) + " of " +
                                           std::to_string(frames)
                                     : std::string());
    return volume;
}

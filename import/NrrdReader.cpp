// NRRD (.nrrd, or a detached .nhdr with its data files, raw or gzip) through teem. Voxels stay
// in the file's storage order (axis 0 fastest).
#include <teem/air.h>
#include <teem/biff.h>
#include <teem/nrrd.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "ImportedVolume.h"
#include "SampleConversion.h"

namespace {

struct NrrdNuke {
    void operator()(Nrrd* nrrd) const { nrrdNuke(nrrd); }
};

bool sampleTypeOf(int type, SampleType* out) {
    switch (type) {
    case nrrdTypeChar: *out = SampleType::Int8; return true;
    case nrrdTypeUChar: *out = SampleType::UInt8; return true;
    case nrrdTypeShort: *out = SampleType::Int16; return true;
    case nrrdTypeUShort: *out = SampleType::UInt16; return true;
    case nrrdTypeInt: *out = SampleType::Int32; return true;
    case nrrdTypeUInt: *out = SampleType::UInt32; return true;
    case nrrdTypeLLong: *out = SampleType::Int64; return true;
    case nrrdTypeULLong: *out = SampleType::UInt64; return true;
    case nrrdTypeFloat: *out = SampleType::Float32; return true;
    case nrrdTypeDouble: *out = SampleType::Float64; return true;
    default: return false;
    }
}

bool isColourOrComplex(int kind) {
    switch (kind) {
    case nrrdKindComplex:
    case nrrdKindRGBColor:
    case nrrdKindHSVColor:
    case nrrdKindXYZColor:
    case nrrdKindRGBAColor: return true;
    default: return false;
    }
}

// teem's error text: several lines, the innermost cause last.
std::string takeError() {
    char* text = biffGetDone(NRRD);
    std::string all = text ? text : "";
    std::free(text);
    while (!all.empty() && (all.back() == '\n' || all.back() == ' ')) all.pop_back();
    const size_t lineStart = all.find_last_of('\n');
    std::string line = lineStart == std::string::npos ? all : all.substr(lineStart + 1);
    const size_t start = line.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : line.substr(start);
}

double axisSpacing(const Nrrd* nrrd, unsigned int axis) {
    const NrrdAxisInfo& info = nrrd->axis[axis];
    if (AIR_EXISTS(info.spacing) && info.spacing != 0.0) return std::fabs(info.spacing);
    if (nrrd->spaceDim > 0 && AIR_EXISTS(info.spaceDirection[0])) {
        const double norm = nrrdSpaceVecNorm(nrrd->spaceDim, info.spaceDirection);
        if (std::isfinite(norm)) return norm;
    }
    return 0.0;
}

}  // namespace

ImportedVolume readNrrd(const std::string& path, const ReadOptions& options) {
    // The header first: the size is checked before teem allocates the data.
    std::unique_ptr<Nrrd, NrrdNuke> nrrd(nrrdNew());
    NrrdIoState* headerOnly = nrrdIoStateNew();
    headerOnly->skipData = AIR_TRUE;
    const int headerFailed = nrrdLoad(nrrd.get(), path.c_str(), headerOnly);
    nrrdIoStateNix(headerOnly);
    if (headerFailed != 0) {
        const std::string reason = takeError();
        throw ImportError("'" + path + "' is not a readable NRRD file" +
                          (reason.empty() ? std::string() : ": " + reason));
    }
    SampleType type;
    if (!sampleTypeOf(nrrd->type, &type)) {
        throw ImportError("'" + path + "': unsupported NRRD sample type " +
                          std::string(airEnumStr(nrrdType, nrrd->type)));
    }
    const unsigned int dim = nrrd->dim;
    if (dim < 1 || dim > 4) {
        throw ImportError("'" + path + "': NRRD images of " + std::to_string(dim) +
                          " dimensions are not supported (1 to 4)");
    }
    for (unsigned int a = 0; a < dim; ++a) {
        if (isColourOrComplex(nrrd->axis[a].kind)) {
            throw ImportError("'" + path + "': unsupported NRRD sample type (" +
                              std::string(airEnumStr(nrrdKind, nrrd->axis[a].kind)) +
                              " samples)");
        }
    }

    // A 4-D file: the frame axis is the one that is not a domain axis (a list, vector or time
    // axis), otherwise the slowest one.
    int frameAxis = -1;
    if (dim == 4) {
        for (unsigned int a = 0; a < 4 && frameAxis < 0; ++a) {
            const int kind = nrrd->axis[a].kind;
            if (kind != nrrdKindUnknown && !nrrdKindIsDomain(kind)) frameAxis = int(a);
        }
        for (unsigned int a = 0; a < 4 && frameAxis < 0; ++a) {
            if (nrrd->axis[a].kind == nrrdKindTime) frameAxis = int(a);
        }
        if (frameAxis < 0) frameAxis = 3;
    }
    const int64_t frames = frameAxis >= 0 ? int64_t(nrrd->axis[frameAxis].size) : 1;
    if (options.frame < 0 || options.frame >= frames) {
        throw ImportError("--frame " + std::to_string(options.frame) + ": '" + path + "' has " +
                          std::to_string(frames) + (frames == 1 ? " frame" : " frames") +
                          " (0.." + std::to_string(frames - 1) + ")");
    }

    ImportedVolume volume;
    const size_t size = sampleSize(type);
    int64_t stride[4];
    int64_t step = 1;
    for (unsigned int a = 0; a < dim; ++a) {
        stride[a] = step;
        step *= int64_t(nrrd->axis[a].size);
    }
    int64_t axisStride[3] = {0, 0, 0};
    int out = 0;
    for (unsigned int a = 0; a < dim; ++a) {
        if (int(a) == frameAxis) continue;
        volume.dims[out] = int64_t(nrrd->axis[a].size);
        volume.spacing[out] = axisSpacing(nrrd.get(), a);
        axisStride[out] = stride[a];
        ++out;
    }
    for (; out < 3; ++out) volume.dims[out] = 1;
    int64_t all[3] = {volume.dims[0], volume.dims[1], volume.dims[2] * frames};
    checkGridSize(all, size, "'" + path + "'");
    nrrd.reset(nrrdNew());
    if (nrrdLoad(nrrd.get(), path.c_str(), nullptr) != 0 || nrrd->data == nullptr) {
        const std::string reason = takeError();
        throw ImportError("'" + path + "': the NRRD data cannot be read" +
                          (reason.empty() ? std::string() : ": " + reason));
    }
    const int64_t frameOffset = frameAxis >= 0 ? options.frame * stride[frameAxis] : 0;

    // Scaling from the file's key/value pairs is not part of NRRD; values are taken as stored.
    volume.values.resize(volume.voxelCount());
    const auto* bytes = static_cast<const unsigned char*>(nrrd->data);
    size_t index = 0;
    for (int64_t z = 0; z < volume.dims[2]; ++z) {
        for (int64_t y = 0; y < volume.dims[1]; ++y) {
            const int64_t rowStart = frameOffset + y * axisStride[1] + z * axisStride[2];
            for (int64_t x = 0; x < volume.dims[0]; ++x) {
                const int64_t element = rowStart + x * axisStride[0];
                convertSamples(bytes + size_t(element) * size, type, 1, 1.0, 0.0,
                               &volume.values[index++]);
            }
        }
    }
    volume.description = std::string("NRRD ") + airEnumStr(nrrdType, nrrd->type) +
                         (frames > 1 ? ", frame " + std::to_string(options.frame) + " of " +
                                           std::to_string(frames)
                                     : std::string());
    return volume;
}

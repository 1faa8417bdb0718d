// NRRD (.nrrd, or a detached .nhdr with its data files, raw or gzip) through teem. Voxels stay
// in the file's storage order (axis 0 fastest).
#include <teem/air.h>
#include <teem/biff.h>
#include <teem/nrrd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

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

// teem formats parts of a header line into fixed buffers of 1025 characters (its error texts
// among them): longer lines are refused before teem sees them.
constexpr size_t kMaxHeaderLine = 512;
constexpr size_t kMaxHeaderBytes = 1 << 20;

// A "data file:" format is handed to a printf-style function: only one integer conversion
// ("%d", "%03d", at most two digits of width) and literal percent signs may appear in it.
bool isSafeNumberFormat(const std::string& format) {
    int conversions = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) ++j;
        if (j >= format.size() || format[j] != 'd' || j - i > 3) {
            return false;
        }
        ++conversions;
        i = j;
    }
    return conversions == 1;
}

// The folder of a path, for teem's header-relative data file names.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string relativeTo(const std::string& folder, const std::string& name) {
    return !name.empty() && name[0] == '/' ? name : folder + "/" + name;
}

// The header as text, line by line, up to its end (an empty line, or the end of a detached
// header); refuses what teem cannot take safely, and every data file it names that is not a
// regular file (teem opens them even to read the header alone, and would block on a pipe).
void checkHeaderText(const std::string& path) {
    std::vector<std::string> dataFiles;
    bool inList = false;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes(kMaxHeaderBytes + 1);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    const size_t size = size_t(in.gcount());
    size_t start = 0;
    int lineNumber = 0;
    while (start < size) {
        const char* newline =
            static_cast<const char*>(std::memchr(bytes.data() + start, '\n', size - start));
        const size_t end = newline ? size_t(newline - bytes.data()) : size;
        size_t length = end - start;
        if (length > 0 && bytes[start + length - 1] == '\r') --length;
        ++lineNumber;
        if (length > kMaxHeaderLine) {
            throw ImportError("'" + path + "': NRRD header line " + std::to_string(lineNumber) +
                              " is " + std::to_string(length) + " characters long (at most " +
                              std::to_string(kMaxHeaderLine) + ")");
        }
        const std::string line(bytes.data() + start, length);
        if (line.empty()) break;  // the data follows
        if (inList) {
            dataFiles.push_back(line);
        } else if (line.rfind("data file:", 0) == 0 || line.rfind("datafile:", 0) == 0) {
            // "data file: FORMAT MIN MAX STEP [DIM]" names several files by a format.
            std::string rest = line.substr(line.find(':') + 1);
            const size_t first = rest.find_first_not_of(' ');
            rest = first == std::string::npos ? std::string() : rest.substr(first);
            const size_t space = rest.find(' ');
            if (rest.rfind("LIST", 0) == 0) {
                inList = true;
            } else if (space == std::string::npos) {
                dataFiles.push_back(rest);
            } else {
                const std::string format = rest.substr(0, space);
                if (!isSafeNumberFormat(format)) {
                    throw ImportError("'" + path + "': unsupported NRRD data file format '" +
                                      format + "'");
                }
                std::istringstream numbers(rest.substr(space + 1));
                long first = 0, last = 0, step = 0;
                constexpr long kLimit = 1000000000;
                if (numbers >> first >> last >> step && step != 0 && std::labs(first) < kLimit &&
                    std::labs(last) < kLimit && std::labs(step) < kLimit &&
                    (last - first) / step >= 0 && (last - first) / step < 100000) {
                    for (long i = first; step > 0 ? i <= last : i >= last; i += step) {
                        char name[kMaxHeaderLine + 32];
                        std::snprintf(name, sizeof name, format.c_str(), int(i));
                        dataFiles.push_back(name);
                    }
                }
            }
        }
        if (!newline) break;
        start = end + 1;
    }
    if (size > kMaxHeaderBytes) {
        throw ImportError("'" + path + "': the NRRD header is longer than 1 MiB");
    }
    for (const std::string& name : dataFiles) {
        const std::string file = relativeTo(folderOf(path), name);
        std::string reason;
        if (!checkInputFile(file, &reason)) {
            throw ImportError("'" + path + "': cannot read its data file '" + file + "': " +
                              reason);
        }
    }
}

// The data files a header names, with teem's header-relative paths resolved.
std::vector<std::string> dataFilesOf(const NrrdIoState* io, const std::string& path) {
    std::vector<std::string> files;
    if (io->dataFNArr == nullptr || io->dataFNArr->len == 0) {
        files.push_back(path);  // attached data
        return files;
    }
    for (unsigned int i = 0; i < io->dataFNArr->len; ++i) {
        const std::string name = io->dataFN[i] ? io->dataFN[i] : "";
        if (!name.empty() && name[0] != '/' && io->path != nullptr && io->path[0] != '\0') {
            files.push_back(std::string(io->path) + "/" + name);
        } else {
            files.push_back(name);
        }
    }
    return files;
}

}  // namespace

ImportedVolume readNrrd(const std::string& path, const ReadOptions& options) {
    // The header first: the size is checked before teem allocates the data.
    checkHeaderText(path);
    std::unique_ptr<Nrrd, NrrdNuke> nrrd(nrrdNew());
    std::unique_ptr<NrrdIoState, decltype(&nrrdIoStateNix)> headerOnly(nrrdIoStateNew(),
                                                                        &nrrdIoStateNix);
    headerOnly->skipData = AIR_TRUE;
    const int headerFailed = nrrdLoad(nrrd.get(), path.c_str(), headerOnly.get());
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
    // Strides in 128 bits, held at 2^63 once they pass it: a header may claim sides whose
    // product overflows 64 bits, and such a grid is refused below before any stride is used.
    int64_t stride[4];
    unsigned __int128 step = 1;
    const unsigned __int128 stepCap = (unsigned __int128)1 << 63;
    for (unsigned int a = 0; a < dim; ++a) {
        stride[a] = step >= stepCap ? INT64_MAX : int64_t(step);
        step = (step >= stepCap ? stepCap : step) * uint64_t(nrrd->axis[a].size);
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
    // teem holds every frame as read while the chosen one becomes floats.
    const unsigned __int128 allSamples = (unsigned __int128)volume.voxelCount() * uint64_t(frames);
    for (int a = 0; a < 3; ++a) {
        if (volume.dims[a] < 1) {
            throw ImportError("'" + path + "': the image has a side of " +
                              std::to_string(volume.dims[a]));
        }
    }
    const std::string grid = std::to_string(volume.dims[0]) + " x " +
                             std::to_string(volume.dims[1]) + " x " +
                             std::to_string(volume.dims[2]) + " voxels" +
                             (frames > 1 ? " x " + std::to_string(frames) + " frames" : "");
    checkMemory(allSamples * size + (unsigned __int128)volume.voxelCount() * 6, "'" + path + "'",
                grid);
    // The data the header claims must fit in its files before teem allocates for it; named
    // pipes and devices are refused (teem would block on them or read without end).
    const std::vector<std::string> dataFiles = dataFilesOf(headerOnly.get(), path);
    const bool attached = dataFiles.size() == 1 && dataFiles[0] == path;
    const unsigned __int128 perFile = allSamples * size / dataFiles.size();
    const NrrdEncoding* encoding = headerOnly->encoding;
    for (const std::string& file : dataFiles) {
        std::string reason;
        if (!checkInputFile(file, &reason)) {
            throw ImportError("'" + path + "': cannot read its data file '" + file + "': " +
                              reason);
        }
        if (encoding == nrrdEncodingRaw) {
            const long skip = headerOnly->byteSkip;
            checkDataFits(file, attached ? 0 : uint64_t(skip > 0 ? skip : 0), perFile, false,
                          "'" + path + "'");
        } else if (encoding == nrrdEncodingGzip) {
            checkDataFits(file, 0, perFile, true, "'" + path + "'");
        } else if (encoding == nrrdEncodingHex) {
            checkDataFits(file, 0, perFile * 2, false, "'" + path + "'");
        } else if (encoding == nrrdEncodingAscii) {
            // At least one digit and one separator per sample (the last needs no separator).
            checkDataFits(file, 0, std::max<unsigned __int128>(allSamples / dataFiles.size() * 2, 1) - 1, false,
                          "'" + path + "'");
        }
        volume.sourceFiles.push_back(file);
    }
    if (!attached) volume.sourceFiles.push_back(path);
    headerOnly.reset();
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

// DICOM through GDCM: a folder of single-frame slices (one series of it, ordered along the
// slice normal by image position) or one multi-frame file.
#include <dirent.h>
#include <fcntl.h>
#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmPixelFormat.h>
#include <gdcmReader.h>
#include <gdcmScanner.h>
#include <gdcmSequenceOfFragments.h>
#include <gdcmTag.h>
#include <gdcmTrace.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "ImportedVolume.h"
#include "ProgressSink.h"
#include "SampleConversion.h"

namespace {

const gdcm::Tag kModality(0x0008, 0x0060);
const gdcm::Tag kSeriesUid(0x0020, 0x000e);
const gdcm::Tag kImagePosition(0x0020, 0x0032);
const gdcm::Tag kImageOrientation(0x0020, 0x0037);
const gdcm::Tag kNumberOfFrames(0x0028, 0x0008);
const gdcm::Tag kRows(0x0028, 0x0010);
const gdcm::Tag kColumns(0x0028, 0x0011);
const gdcm::Tag kPixelSpacing(0x0028, 0x0030);
const gdcm::Tag kPixelData(0x7fe0, 0x0010);

std::string trimmed(const char* text) {
    if (text == nullptr) return {};
    std::string s = text;
    const size_t begin = s.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    const size_t end = s.find_last_not_of(std::string(" \t\r\n\0", 5));
    return s.substr(begin, end - begin + 1);
}

// A multi-valued decimal string ("a\b\c"); empty when any part is not a number.
std::vector<double> numbers(const std::string& text) {
    std::vector<double> values;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, '\\')) {
        char* end = nullptr;
        const std::string t = trimmed(part.c_str());
        const double v = std::strtod(t.c_str(), &end);
        if (t.empty() || *end != '\0' || !std::isfinite(v)) return {};
        values.push_back(v);
    }
    return values;
}

std::string formatNumber(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

bool sampleTypeOf(const gdcm::PixelFormat& format, SampleType* type) {
    switch (format.GetScalarType()) {
    case gdcm::PixelFormat::UINT8: *type = SampleType::UInt8; return true;
    case gdcm::PixelFormat::INT8: *type = SampleType::Int8; return true;
    case gdcm::PixelFormat::UINT12:
    case gdcm::PixelFormat::UINT16: *type = SampleType::UInt16; return true;
    case gdcm::PixelFormat::INT12:
    case gdcm::PixelFormat::INT16: *type = SampleType::Int16; return true;
    case gdcm::PixelFormat::UINT32: *type = SampleType::UInt32; return true;
    case gdcm::PixelFormat::INT32: *type = SampleType::Int32; return true;
    case gdcm::PixelFormat::UINT64: *type = SampleType::UInt64; return true;
    case gdcm::PixelFormat::INT64: *type = SampleType::Int64; return true;
    case gdcm::PixelFormat::FLOAT32: *type = SampleType::Float32; return true;
    case gdcm::PixelFormat::FLOAT64: *type = SampleType::Float64; return true;
    default: return false;
    }
}

using FileId = std::pair<dev_t, ino_t>;

bool idOf(const std::string& path, FileId* id, mode_t* mode) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    *id = {info.st_dev, info.st_ino};
    *mode = info.st_mode;
    return true;
}

// Every regular file in the folder and below it, each once, in name order. Symbolic links are
// followed, but each real folder is searched once and the folders above the root count as
// searched, so a link back to ".", "..", or a folder met before ends nowhere. Named pipes and
// devices are skipped (reading one would block or never end).
std::vector<std::string> listFolderFiles(const std::string& root,
                                         std::vector<std::string>* warnings) {
    std::set<FileId> folders, files;
    FileId id;
    mode_t mode;
    // The root and every folder above it.
    std::string up = root;
    for (int depth = 0; depth < 4096 && idOf(up, &id, &mode); ++depth) {
        if (!folders.insert(id).second) break;
        up += "/..";
    }
    std::vector<std::string> result;
    std::vector<std::string> pending{root};
    while (!pending.empty()) {
        const std::string folder = pending.back();
        pending.pop_back();
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) continue;
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        std::vector<std::string> subfolders;
        for (const std::string& name : names) {
            const std::string path = folder + "/" + name;
            if (!idOf(path, &id, &mode)) continue;  // a dangling link
            if (S_ISDIR(mode)) {
                if (folders.insert(id).second) {
                    subfolders.push_back(path);
                } else {
                    warnings->push_back("skipped '" + path +
                                        "': a link to a folder that is searched already");
                }
            } else if (S_ISREG(mode)) {
                if (files.insert(id).second) result.push_back(path);
            } else {
                warnings->push_back("skipped '" + path + "': not a regular file");
            }
        }
        // Depth first, in name order.
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) pending.push_back(*it);
    }
    std::sort(result.begin(), result.end());
    return result;
}

uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The value representations of the standard; GDCM reads others in its own ways, and a walk that
// guessed differently would check different lengths than GDCM then reads.
bool isKnownVr(const unsigned char* vr) {
    static const char* const kKnown[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD",
                                         "IS", "LO", "LT", "OB", "OD", "OF", "OL", "OV", "OW",
                                         "PN", "SH", "SL", "SQ", "SS", "ST", "SV", "TM", "UC",
                                         "UI", "UL", "UN", "UR", "US", "UT", "UV"};
    for (const char* known : kKnown) {
        if (std::memcmp(vr, known, 2) == 0) return true;
    }
    return false;
}

bool isLongFormVr(const unsigned char* vr) {
    static const char* const kLongForms[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                             "SV", "UC", "UN", "UR", "UT", "UV"};
    for (const char* form : kLongForms) {
        if (std::memcmp(vr, form, 2) == 0) return true;
    }
    return false;
}

// Walks the elements of a data set (or of a sequence item) from pos up to end, checking that
// every element lies inside the file; items and sequences of undefined length are walked
// recursively up to their delimiters. Returns "" or what is wrong; pos ends after the walk.
// GDCM allocates what an element's length claims before it finds the file too short, and ends
// the process on several malformed structures, so such files never reach it.
std::string walkDataSet(const unsigned char* bytes, size_t size, size_t& pos, bool implicitVr,
                        bool untilItemEnd, int depth) {
    if (depth > 32) return "sequences nested too deeply";
    constexpr uint32_t kUndefined = 0xFFFFFFFFu;
    while (pos < size) {
        if (pos + 8 > size) return "cut off inside an element";
        const uint16_t group = le16(bytes + pos), element = le16(bytes + pos + 2);
        if (group == 0xFFFE) {
            pos += 8;
            if (element == 0xE00D && untilItemEnd) return "";  // end of the item
            if (element == 0xE0DD) return untilItemEnd ? "malformed sequence" : "";
            return "malformed data set";
        }
        uint64_t length;
        bool sequence = false;
        if (implicitVr) {
            length = le32(bytes + pos + 4);
            pos += 8;
            sequence = length == kUndefined;
        } else {
            const unsigned char* vr = bytes + pos + 4;
            if (!isKnownVr(vr)) return "malformed element";
            if (isLongFormVr(vr)) {
                if (pos + 12 > size) return "cut off inside an element";
                length = le32(bytes + pos + 8);
                pos += 12;
                sequence = length == kUndefined;
            } else {
                length = le16(bytes + pos + 6);
                pos += 8;
            }
        }
        const bool pixelData = group == 0x7FE0 && element == 0x0010;
        if (!sequence) {
            if (pos + length > size && pixelData) {
                return "the pixel data is cut off (" + std::to_string(size - pos) + " of " +
                       std::to_string(length) + " bytes present)";
            }
            if (pos + length > size) return "cut off inside an element";
            pos += size_t(length);
            continue;
        }
        // A sequence (or encapsulated pixel data) of undefined length: items until the
        // sequence delimiter.
        while (true) {
            if (pos + 8 > size) {
                return pixelData ? "the compressed pixel data is cut off"
                                 : "cut off inside a sequence";
            }
            const uint16_t itemGroup = le16(bytes + pos), itemElement = le16(bytes + pos + 2);
            const uint32_t itemLength = le32(bytes + pos + 4);
            if (itemGroup != 0xFFFE) return "malformed sequence";
            pos += 8;
            if (itemElement == 0xE0DD) break;
            if (itemElement != 0xE000) return "malformed sequence";
            if (itemLength == kUndefined) {
                const std::string problem =
                    walkDataSet(bytes, size, pos, implicitVr, true, depth + 1);
                if (!problem.empty()) return problem;
            } else {
                if (pos + uint64_t(itemLength) > size) {
                    return pixelData ? "the compressed pixel data is cut off"
                                     : "cut off inside a sequence";
                }
                pos += itemLength;
            }
        }
    }
    return untilItemEnd ? "cut off inside a sequence" : "";
}

// GDCM stops the process (a failed assertion) on file meta information that is cut off or
// malformed, and on several malformed data sets, so the file's structure is walked here first.
// Returns "" when it is whole (or when it is not in a form walked here: GDCM then decides),
// else what is wrong; *looksLikeDicom tells whether the file starts like a DICOM file at all.
std::string checkFileMetaInformation(const std::string& path, bool* looksLikeDicom) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff fileSize = in.tellg();
    // Files above 256 MiB (a large multi-frame image) are left to GDCM and the later checks.
    if (fileSize < 0 || fileSize > (std::streamoff(1) << 28)) return "";
    in.seekg(0);
    std::vector<unsigned char> bytes(size_t(fileSize) + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(fileSize));
    const size_t size = size_t(in.gcount());
    size_t pos = 0;
    if (size >= 132 && std::memcmp(bytes.data() + 128, "DICM", 4) == 0) {
        pos = 132;
    } else if (!(size >= 2 && le16(bytes.data()) == 0x0002)) {
        if (size >= 128 && size < 132) {
            *looksLikeDicom = true;  // a preamble cut off before "DICM"
            return "cut off inside its preamble";
        }
        // No file meta information: a bare data set, explicit if a value representation stands
        // where one would, else implicit. Anything else is no DICOM file, and GDCM, which would
        // try several ways of reading it for seconds, never sees it.
        *looksLikeDicom = false;
        const bool explicitVr = size >= 6 && isKnownVr(bytes.data() + 4);
        if (size < 8 || !walkDataSet(bytes.data(), size, pos, !explicitVr, false, 0).empty()) {
            return "not a DICOM file";
        }
        return "";
    }
    *looksLikeDicom = true;
    int elements = 0;
    std::string syntax;
    while (true) {
        if (pos == size) {
            return elements == 0 ? "cut off before its file meta information"
                                 : "cut off after its file meta information";
        }
        if (pos + 8 > size) return "cut off inside its file meta information";
        if (le16(bytes.data() + pos) != 0x0002) break;
        const unsigned char* vr = bytes.data() + pos + 4;
        if (!isKnownVr(vr)) return "malformed file meta information";
        size_t header = 8;
        uint64_t length = le16(bytes.data() + pos + 6);
        if (isLongFormVr(vr)) {
            if (pos + 12 > size) return "cut off inside its file meta information";
            header = 12;
            length = le32(bytes.data() + pos + 8);
            if (length == 0xFFFFFFFFu) return "malformed file meta information";
        }
        if (pos + header + length > size) return "cut off inside its file meta information";
        if (le16(bytes.data() + pos + 2) == 0x0010) {
            syntax = trimmed(std::string(reinterpret_cast<const char*>(bytes.data() + pos + header),
                                         size_t(length)).c_str());
        }
        pos += header + size_t(length);
        ++elements;
    }
    if (elements == 0) return "malformed file meta information";
    // Implicit and explicit little endian are walked; big endian and deflated data sets are
    // left to GDCM.
    const bool implicitVr = syntax == "1.2.840.10008.1.2";
    if (syntax == "1.2.840.10008.1.2.2" || syntax == "1.2.840.10008.1.2.1.99") return "";
    return walkDataSet(bytes.data(), size, pos, implicitVr, false, 0);
}

// The pixel data must really be in the file: the length the header gives is compared with the
// bytes the file holds after the element's start (GDCM reads a cut-off file without complaint
// and decodes zeros or garbage). Checked before anything of the image's size is allocated;
// compressed pixel data is checked once read (readPixels).
void checkPixelDataPresent(const std::string& file) {
    struct stat info {};
    gdcm::Reader upToPixels;
    upToPixels.SetFileName(file.c_str());
    // With the pixel data skipped, the reader stops where its value begins.
    if (::stat(file.c_str(), &info) != 0 || !upToPixels.ReadUpToTag(kPixelData, {kPixelData})) {
        throw ImportError("'" + file + "' is not a readable DICOM image");
    }
    const gdcm::TransferSyntax syntax = upToPixels.GetFile().GetHeader().GetDataSetTransferSyntax();
    if (syntax.IsEncapsulated()) return;
    const gdcm::DataSet& dataSet = upToPixels.GetFile().GetDataSet();
    auto bytesOf = [&](const gdcm::Tag& tag) -> const gdcm::ByteValue* {
        return dataSet.FindDataElement(tag) ? dataSet.GetDataElement(tag).GetByteValue() : nullptr;
    };
    const bool bigEndian = syntax == gdcm::TransferSyntax::ExplicitVRBigEndian;
    auto unsigned16 = [&](const gdcm::Tag& tag) -> uint64_t {
        const gdcm::ByteValue* value = bytesOf(tag);
        if (value == nullptr || value->GetLength() < 2) return 0;
        const auto* p = reinterpret_cast<const unsigned char*>(value->GetPointer());
        return bigEndian ? uint64_t(p[0] << 8 | p[1]) : uint64_t(p[0] | p[1] << 8);
    };
    uint64_t frames = 1;
    if (const gdcm::ByteValue* value = bytesOf(kNumberOfFrames)) {
        const std::string text(value->GetPointer(), value->GetLength());
        frames = uint64_t(std::max(1L, std::atol(trimmed(text.c_str()).c_str())));
    }
    const uint64_t bitsAllocated = unsigned16(gdcm::Tag(0x0028, 0x0100));
    const uint64_t samplesPerPixel = std::max<uint64_t>(1, unsigned16(gdcm::Tag(0x0028, 0x0002)));
    const unsigned __int128 expected = (unsigned __int128)unsigned16(kRows) * unsigned16(kColumns) *
                                       frames * samplesPerPixel * bitsAllocated / 8;
    const uint64_t start = upToPixels.GetStreamCurrentPosition();
    const uint64_t fileSize = uint64_t(info.st_size);
    const uint64_t present = fileSize > start ? fileSize - start : 0;
    if (expected > present) {
        throw ImportError("'" + file + "': the pixel data is cut off (" + std::to_string(present) +
                          " of " + std::to_string(uint64_t(std::min<unsigned __int128>(expected, UINT64_MAX))) +
                          " bytes present)");
    }
}

// Reads one file's pixels as real values (rescale applied) into out; returns the frame count.
struct PixelRead {
    unsigned int columns = 0, rows = 0, frames = 0;
    double spacing[3] = {0.0, 0.0, 0.0};
    std::string pixelType;
};

PixelRead readPixels(const std::string& file, std::vector<float>* values, size_t offset,
                     size_t expectedVoxels) {
    checkPixelDataPresent(file);
    gdcm::ImageReader reader;
    reader.SetFileName(file.c_str());
    if (!reader.Read()) throw ImportError("'" + file + "' is not a readable DICOM image");
    const gdcm::Image& image = reader.GetImage();
    const gdcm::PixelFormat& format = image.GetPixelFormat();
    if (format.GetSamplesPerPixel() != 1) {
        throw ImportError("'" + file + "': unsupported DICOM pixel type (colour images with " +
                          std::to_string(format.GetSamplesPerPixel()) + " samples per pixel)");
    }
    SampleType type;
    if (!sampleTypeOf(format, &type)) {
        throw ImportError("'" + file + "': unsupported DICOM pixel type " +
                          std::string(format.GetScalarTypeAsString()));
    }
    PixelRead read;
    read.columns = image.GetDimension(0);
    read.rows = image.GetDimension(1);
    read.frames = image.GetNumberOfDimensions() >= 3 ? image.GetDimension(2) : 1;
    read.pixelType = format.GetScalarTypeAsString();
    for (int a = 0; a < 3; ++a) read.spacing[a] = image.GetSpacing(a);
    const size_t voxels = size_t(read.columns) * size_t(read.rows) * size_t(read.frames);
    if (voxels == 0) throw ImportError("'" + file + "': the image has a side of 0");
    if (expectedVoxels != 0 && voxels != expectedVoxels) {
        throw ImportError("mixed series: '" + file + "' differs in size from the other slices");
    }
    const unsigned long length = image.GetBufferLength();
    if (length < voxels * sampleSize(type)) {
        throw ImportError("'" + file + "': the pixel data is shorter than the image size");
    }
    // What the file really holds: a native image's bytes, or a compressed image's fragments up
    // to the delimiter that ends them.
    const gdcm::DataElement& pixelData = image.GetDataElement();
    struct stat info {};
    const uint64_t fileSize = ::stat(file.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
    if (const gdcm::SequenceOfFragments* fragments = pixelData.GetSequenceOfFragments()) {
        uint64_t total = 12 + 8 + uint64_t(fragments->GetTable().GetVL()) + 8;
        for (size_t i = 0; i < fragments->GetNumberOfFragments(); ++i) {
            total += 8 + uint64_t(fragments->GetFragment(i).GetVL());
        }
        if (fragments->GetNumberOfFragments() == 0 || total > fileSize) {
            throw ImportError("'" + file + "': the compressed pixel data is cut off");
        }
    } else if (const gdcm::ByteValue* native = pixelData.GetByteValue()) {
        if (native->GetLength() < length || uint64_t(native->GetLength()) > fileSize) {
            throw ImportError("'" + file + "': the pixel data is cut off (" +
                              std::to_string(std::min<uint64_t>(native->GetLength(), fileSize)) +
                              " of " + std::to_string(length) + " bytes present)");
        }
    } else {
        throw ImportError("'" + file + "': the image has no pixel data");
    }
    std::vector<char> buffer(length);
    if (!image.GetBuffer(buffer.data())) {
        throw ImportError("'" + file + "': the pixel data cannot be decoded");
    }
    double slope = image.GetSlope(), intercept = image.GetIntercept();
    if (slope == 0.0 || !std::isfinite(slope) || !std::isfinite(intercept)) {
        slope = 1.0;
        intercept = 0.0;
    }
    if (values->size() < offset + voxels) values->resize(offset + voxels);
    convertSamples(buffer.data(), type, voxels, slope, intercept, values->data() + offset);
    return read;
}

ImportedVolume readMultiFrame(const std::string& file, const std::string& modality) {
    ImportedVolume volume;
    const PixelRead read = readPixels(file, &volume.values, 0, 0);
    volume.dims[0] = read.columns;
    volume.dims[1] = read.rows;
    volume.dims[2] = read.frames;
    for (int a = 0; a < 3; ++a) volume.spacing[a] = read.spacing[a];
    if (read.frames == 1) volume.spacing[2] = 0.0;
    volume.hounsfield = modality == "CT";
    volume.description = "DICOM image " + (modality.empty() ? "" : modality + " ") +
                         read.pixelType + ", " + std::to_string(read.frames) +
                         (read.frames == 1 ? " frame" : " frames");
    return volume;
}

struct Slice {
    std::string file;
    double position = 0.0;  // along the slice normal
};

// GDCM ends the whole process (failed assertions inside its parser and its image code) on some
// malformed files that pass every check above, so each file is first scanned and read, exactly
// as below, in a child process. What the child's end says:
enum class Probe { Readable, Refused, Unreadable, Crashed };
constexpr int kReadable = 0, kRefused = 73, kUnreadable = 74;

Probe probeInChild(const std::string& file, const std::vector<gdcm::Tag>& tags) {
    // GDCM allocates what a damaged file's lengths claim before it finds them false, in several
    // attempts at reading it: the child may use memory in proportion to the file only.
    struct stat info {};
    const uint64_t fileSize = ::stat(file.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
    const uint64_t childMemory =
        std::min<uint64_t>(availableMemory(), (uint64_t(1) << 30) + 64 * fileSize);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return Probe::Readable;  // no isolation possible: the parse runs here
    if (pid == 0) {
        std::ifstream statm("/proc/self/statm");
        uint64_t mappedPages = 0;
        statm >> mappedPages;
        const rlim_t limit = rlim_t(mappedPages * uint64_t(::sysconf(_SC_PAGESIZE)) + childMemory);
        const struct rlimit addressSpace = {limit, limit};
        ::setrlimit(RLIMIT_AS, &addressSpace);
        // The parent's handlers (temporary files, sanitizers) are not the child's business.
        for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGINT, SIGTERM, SIGHUP,
                           SIGQUIT, SIGPIPE}) {
            ::signal(signal, SIG_DFL);
        }
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDERR_FILENO);
        gdcm::Scanner scanner;
        for (const gdcm::Tag& tag : tags) scanner.AddTag(tag);
        if (!scanner.Scan({file}) || !scanner.IsKey(file.c_str())) ::_exit(kUnreadable);
        auto value = [&](const gdcm::Tag& tag) { return trimmed(scanner.GetValue(file.c_str(), tag)); };
        if (value(kRows).empty()) ::_exit(kUnreadable);
        try {
            const std::string frames = value(kNumberOfFrames);
            const int64_t declared[3] = {std::atol(value(kColumns).c_str()),
                                         std::atol(value(kRows).c_str()),
                                         frames.empty() ? 1 : std::atol(frames.c_str())};
            checkGridSize(declared, 8, "'" + file + "'");
            std::vector<float> scratch;
            readPixels(file, &scratch, 0, 0);
        } catch (const ImportError&) {
            ::_exit(kRefused);
        } catch (...) {
            ::_exit(kUnreadable);
        }
        ::_exit(kReadable);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return Probe::Readable;
    }
    if (!WIFEXITED(status)) return Probe::Crashed;
    switch (WEXITSTATUS(status)) {
    case kReadable: return Probe::Readable;
    case kRefused: return Probe::Refused;  // the reading below gives the reason
    case kUnreadable: return Probe::Unreadable;
    default: return Probe::Crashed;  // a sanitizer's or the runtime's own end
    }
}

}  // namespace

ImportedVolume readDicom(const std::string& path, const ReadOptions& options) {
    // GDCM reports problems on standard error; ours is the one line.
    gdcm::Trace::SetDebug(false);
    gdcm::Trace::SetWarning(false);
    gdcm::Trace::SetError(false);
    if (options.frame != 0) {
        throw ImportError("--frame " + std::to_string(options.frame) +
                          ": DICOM input has one frame (0)");
    }

    std::vector<std::string> warnings;
    std::vector<std::string> candidates;
    struct stat info {};
    const bool isFolder = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    if (!isFolder && options.wholeSeries && options.seriesUid.empty()) {
        // The slice's series, from the folder it lies in; a multi-frame image is its own series.
        bool looksLikeDicom = false;
        const std::string problem = checkFileMetaInformation(path, &looksLikeDicom);
        if (problem.empty() && probeInChild(path, {kSeriesUid, kNumberOfFrames, kRows, kColumns}) ==
                                   Probe::Readable) {
            gdcm::Scanner scanner;
            scanner.AddTag(kSeriesUid);
            scanner.AddTag(kNumberOfFrames);
            if (scanner.Scan({path}) && scanner.IsKey(path.c_str())) {
                const std::string uid = trimmed(scanner.GetValue(path.c_str(), kSeriesUid));
                const std::string frames = trimmed(scanner.GetValue(path.c_str(), kNumberOfFrames));
                if (!uid.empty() && (frames.empty() || std::atol(frames.c_str()) <= 1)) {
                    const size_t slash = path.find_last_of('/');
                    ReadOptions series = options;
                    series.seriesUid = uid;
                    return readDicom(slash == std::string::npos ? std::string(".")
                                     : slash == 0             ? std::string("/")
                                                              : path.substr(0, slash),
                                     series);
                }
            }
        }
        // Anything else is read as the file alone, which gives its own reason for a refusal.
    }
    if (isFolder) {
        candidates = listFolderFiles(path, &warnings);
    } else {
        candidates.push_back(path);
    }
    // Files GDCM cannot take safely are skipped with a warning, or refused as the only input.
    const std::vector<gdcm::Tag> tags = {kModality, kSeriesUid, kImagePosition,
                                         kImageOrientation, kNumberOfFrames, kRows,
                                         kColumns, kPixelSpacing};
    std::vector<std::string> files;
    for (const std::string& file : candidates) {
        bool looksLikeDicom = false;
        std::string problem = checkFileMetaInformation(file, &looksLikeDicom);
        if (problem.empty()) {
            const Probe probe = probeInChild(file, tags);
            if (probe == Probe::Crashed) {
                problem = "the DICOM library cannot parse it";
            } else if (probe == Probe::Unreadable && looksLikeDicom) {
                problem = "the DICOM library cannot read it";
            } else if (probe == Probe::Unreadable) {
                continue;  // not DICOM at all (a text file, a report): skipped silently
            }
        }
        if (problem.empty()) {
            files.push_back(file);
        } else if (isFolder && !looksLikeDicom) {
            continue;  // not DICOM at all: skipped silently
        } else if (!isFolder) {
            throw ImportError("'" + file + "' is not a readable DICOM file: " + problem);
        } else {
            warnings.push_back("skipped '" + file + "': " + problem);
        }
    }

    gdcm::Scanner scanner;
    for (const gdcm::Tag& tag : tags) scanner.AddTag(tag);
    if (files.empty() || !scanner.Scan(files)) {
        throw ImportError("'" + path + "': " + (isFolder ? "no DICOM files found"
                                                         : "not a readable DICOM file"));
    }
    auto value = [&](const std::string& file, const gdcm::Tag& tag) {
        return trimmed(scanner.GetValue(file.c_str(), tag));
    };

    // Images grouped by series; files without pixel rows (directories, reports) are skipped.
    std::map<std::string, std::vector<std::string>> series;
    for (const std::string& file : files) {
        if (!scanner.IsKey(file.c_str()) || value(file, kRows).empty()) continue;
        series[value(file, kSeriesUid)].push_back(file);
    }
    if (series.empty()) {
        throw ImportError("'" + path + "': " +
                          (isFolder ? "no DICOM images in the folder" : "not a DICOM image"));
    }

    std::string chosen;
    if (!options.seriesUid.empty()) {
        if (series.count(options.seriesUid) == 0) {
            std::string known;
            for (const auto& [uid, list] : series) known += (known.empty() ? "" : ", ") + uid;
            throw ImportError("--series " + options.seriesUid + ": no such series in '" + path +
                              "' (found: " + known + ")");
        }
        chosen = options.seriesUid;
    } else {
        size_t largest = 0;
        int tied = 0;
        for (const auto& [uid, list] : series) {
            if (list.size() > largest) {
                largest = list.size();
                chosen = uid;
                tied = 1;
            } else if (list.size() == largest) {
                ++tied;
            }
        }
        if (tied > 1) {
            std::string uids;
            for (const auto& [uid, list] : series) {
                if (list.size() == largest) uids += (uids.empty() ? "" : ", ") + uid;
            }
            throw ImportError("'" + path + "' holds " + std::to_string(tied) + " series of " +
                              std::to_string(largest) + " images each (" + uids +
                              (options.optionHints ? "); choose one with --series"
                                                  : "); open one of its files to open its series"));
        }
    }
    const std::vector<std::string>& members = series[chosen];
    const std::string modality = value(members.front(), kModality);
    const std::string seriesNote =
        series.size() > 1 ? " (" + std::to_string(series.size() - 1) + " other series left)"
                          : std::string();

    if (members.size() == 1) {
        // Checked before GDCM allocates the pixel buffer.
        const std::string frames = value(members.front(), kNumberOfFrames);
        const int64_t declared[3] = {std::atol(value(members.front(), kColumns).c_str()),
                                     std::atol(value(members.front(), kRows).c_str()),
                                     frames.empty() ? 1 : std::atol(frames.c_str())};
        checkGridSize(declared, 8, "'" + members.front() + "'");
        ImportedVolume volume = readMultiFrame(members.front(), modality);
        volume.description += ", series " + chosen + seriesNote;
        volume.warnings.insert(volume.warnings.begin(), warnings.begin(), warnings.end());
        volume.sourceFiles.push_back(members.front());
        return volume;
    }

    // Several files: each one slice of the same size and orientation.
    const std::string rows = value(members.front(), kRows);
    const std::string columns = value(members.front(), kColumns);
    const std::vector<double> orientation = numbers(value(members.front(), kImageOrientation));
    if (orientation.size() != 6) {
        throw ImportError("series " + chosen + ": '" + members.front() +
                          "' has no usable image orientation");
    }
    std::array<double, 3> normal = {orientation[1] * orientation[5] - orientation[2] * orientation[4],
                                    orientation[2] * orientation[3] - orientation[0] * orientation[5],
                                    orientation[0] * orientation[4] - orientation[1] * orientation[3]};
    const double normalLength =
        std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (!(normalLength > 1e-6)) {
        throw ImportError("series " + chosen + ": the image orientation is degenerate");
    }
    for (double& n : normal) n /= normalLength;

    std::vector<Slice> slices;
    for (const std::string& file : members) {
        const std::string frames = value(file, kNumberOfFrames);
        if (!frames.empty() && std::atoi(frames.c_str()) > 1) {
            throw ImportError("mixed series " + chosen + ": '" + file +
                              "' is a multi-frame image among single slices");
        }
        if (value(file, kRows) != rows || value(file, kColumns) != columns) {
            throw ImportError("mixed series " + chosen + ": '" + file +
                              "' differs in size from the other slices (" + columns + " x " +
                              rows + ")");
        }
        const std::vector<double> o = numbers(value(file, kImageOrientation));
        bool same = o.size() == 6;
        for (size_t i = 0; same && i < 6; ++i) same = std::fabs(o[i] - orientation[i]) < 1e-4;
        if (!same) {
            throw ImportError("mixed series " + chosen + ": '" + file +
                              "' differs in orientation from the other slices");
        }
        const std::vector<double> p = numbers(value(file, kImagePosition));
        if (p.size() != 3) {
            throw ImportError("series " + chosen + ": '" + file + "' has no image position");
        }
        slices.push_back({file, p[0] * normal[0] + p[1] * normal[1] + p[2] * normal[2]});
    }
    std::sort(slices.begin(), slices.end(),
              [](const Slice& a, const Slice& b) { return a.position < b.position; });

    std::vector<double> gaps;
    for (size_t i = 1; i < slices.size(); ++i) {
        gaps.push_back(slices[i].position - slices[i - 1].position);
    }
    std::vector<double> sortedGaps = gaps;
    std::sort(sortedGaps.begin(), sortedGaps.end());
    const double typical = sortedGaps[sortedGaps.size() / 2];
    if (!(typical > 1e-4)) {
        throw ImportError("series " + chosen +
                          ": several slices at the same position (a series with time points or "
                          "echoes is not supported)");
    }
    ImportedVolume volume;
    bool uneven = false;
    for (size_t i = 0; i < gaps.size(); ++i) {
        if (gaps[i] < 1e-4) {
            throw ImportError("series " + chosen + ": '" + slices[i].file + "' and '" +
                              slices[i + 1].file + "' lie at the same position");
        }
        const double ratio = gaps[i] / typical;
        if (ratio > 1.5) {
            // A gap of millions of slices is no missing slice but a stray position; the count is
            // only given where it is a sensible number.
            const double missing = std::round(ratio) - 1.0;
            const std::string count =
                missing == 1.0   ? std::string("1 slice")
                : missing < 1e6  ? std::to_string(int64_t(missing)) + " slices"
                                 : std::string("a gap of about ") + formatNumber(ratio) +
                                      " slice distances:";
            volume.warnings.push_back(
                "series " + chosen + ": " + count +
                (missing < 1e6 ? " missing" : "") + " between positions " +
                formatNumber(slices[i].position) + " and " +
                formatNumber(slices[i + 1].position) + " (gap " + formatNumber(gaps[i]) +
                " instead of " + formatNumber(typical) + ")");
        } else if (std::fabs(ratio - 1.0) > 0.01) {
            uneven = true;
        }
    }
    if (uneven) {
        volume.warnings.push_back("series " + chosen + ": slices are unevenly spaced (" +
                                  formatNumber(sortedGaps.front()) + " to " +
                                  formatNumber(sortedGaps.back()) + ", taken as " +
                                  formatNumber(typical) + ")");
    }

    volume.dims[0] = std::atol(columns.c_str());
    volume.dims[1] = std::atol(rows.c_str());
    volume.dims[2] = int64_t(slices.size());
    checkGridSize(volume.dims, 8, "series " + chosen);
    const size_t sliceVoxels = size_t(volume.dims[0]) * size_t(volume.dims[1]);
    volume.values.resize(volume.voxelCount());
    if (options.progress) {
        options.progress->setLabelText("Reading DICOM slices");
        options.progress->setRange(0, int(slices.size()));
    }
    std::string pixelType;
    for (size_t i = 0; i < slices.size(); ++i) {
        const PixelRead read = readPixels(slices[i].file, &volume.values, i * sliceVoxels, sliceVoxels);
        if (i == 0) pixelType = read.pixelType;
        if (options.progress) options.progress->setPosition(int(i + 1));
    }
    if (options.progress) {
        options.progress->setPosition(0);
        options.progress->setLabelText("Progress");
    }
    const std::vector<double> pixelSpacing = numbers(value(slices.front().file, kPixelSpacing));
    if (pixelSpacing.size() == 2) {
        // Pixel Spacing is row spacing (along y) first, then column spacing (along x).
        volume.spacing[0] = std::fabs(pixelSpacing[1]);
        volume.spacing[1] = std::fabs(pixelSpacing[0]);
    }
    volume.spacing[2] = typical;
    volume.hounsfield = modality == "CT";
    volume.warnings.insert(volume.warnings.begin(), warnings.begin(), warnings.end());
    for (const Slice& slice : slices) volume.sourceFiles.push_back(slice.file);
    volume.description = "DICOM series " + chosen + " (" +
                         (modality.empty() ? std::string("no modality") : modality) + ", " +
                         pixelType + ", " + std::to_string(slices.size()) + " slices)" +
                         seriesNote;
    return volume;
}

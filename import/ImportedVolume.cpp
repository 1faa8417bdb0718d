// Choosing the reader for a path, and the grid checks the readers share.
#include "ImportedVolume.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

#include "FileIdentity.h"

namespace {

// Picks the reader for a path and holds the checks that refuse an image too large for memory or
// for its own file. A directory goes to the DICOM reader, a file by its suffix, with DICOM as the
// fallback. checkGridSize turns the sides into a byte count, which checkMemory compares with the
// tightest limit availableMemory finds; refusals are thrown as ImportError. This process-wide
// value is one of those limits, with 0 meaning that it is not set.
std::atomic<uint64_t> memoryLimitOverride{0};

// A number from a one-line file such as /sys/fs/cgroup/.../memory.max; 0 when absent or "max".
uint64_t readNumberFile(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    // Asking for a leading digit turns away "max" and also a minus sign, which strtoull would
    // accept and wrap to a huge number.
    if (!(in >> text) || text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) {
        return 0;
    }
    return std::strtoull(text.c_str(), nullptr, 10);
}

// Bytes of this process in /proc/self/statm: field 0 is the mapped size, field 1 resident.
uint64_t statmBytes(int field) {
    // The file counts in pages, so 1000 pages of 4096 bytes give 4096000. field must be 0 or 1,
    // and an unreadable file leaves both values at 0.
    std::ifstream in("/proc/self/statm");
    uint64_t values[2] = {0, 0};
    in >> values[0] >> values[1];
    return values[field] * uint64_t(::sysconf(_SC_PAGESIZE));
}

// The control group (v2) of this process and its memory limit, 0 when there is none.
uint64_t cgroupMemoryLimit() {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        // The v2 entry is the one starting with "0::"; other lines belong to v1 hierarchies and
        // are skipped.
        if (line.rfind("0::", 0) != 0) continue;
        std::string group = line.substr(3);
        // The limit of the group or of any group above it, whichever is smallest.
        uint64_t limit = 0;
        // For "/a/b" this reads the limits of /a/b, then /a, then the root, where group is empty
        // and the loop ends. A limit on a parent binds its children too, so the group's own file
        // is not enough.
        while (true) {
            const uint64_t here = readNumberFile("/sys/fs/cgroup" + group + "/memory.max");
            if (here > 0 && (limit == 0 || here < limit)) limit = here;
            if (group.empty() || group == "/") break;
            const size_t slash = group.find_last_of('/');
            group = slash == std::string::npos ? std::string() : group.substr(0, slash);
        }
        return limit;
    }
    return 0;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // Keeps the backward walk below from running past the start of text.
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

}  // namespace

// Starts from the largest value and lowers it by each limit found, so a query that fails adds no
// limit. The base is total RAM plus swap, not what is free at the moment.
uint64_t availableMemory() {
    uint64_t available = std::numeric_limits<uint64_t>::max();
    struct sysinfo memory {};
    if (::sysinfo(&memory) == 0) {
        available = (uint64_t(memory.totalram) + memory.totalswap) * memory.mem_unit;
    }
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        // RLIMIT_AS bounds the whole address space, so what is already mapped comes off: a limit
        // of 8 GiB with 3 GiB mapped leaves 5 GiB. A limit already used up gives 0 instead of
        // wrapping.
        const uint64_t mapped = statmBytes(0);
        available = std::min<uint64_t>(available, limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0);
    }
    if (const uint64_t group = cgroupMemoryLimit(); group > 0) {
        // A control group is charged for memory in use, not for address space, hence the resident
        // size here.
        const uint64_t resident = statmBytes(1);
        available = std::min<uint64_t>(available, group > resident ? group - resident : 0);
    }
    const uint64_t override = memoryLimitOverride.load();
    // The override can lower the result but never raise it, and nothing is subtracted from it for
    // memory already in use.
    if (override > 0) available = std::min(available, override);
    return available;
}

void setMemoryLimitForImport(uint64_t bytes) {
    memoryLimitOverride.store(bytes);
}

// Compares only and reserves nothing; a need exactly equal to the available memory passes.
void checkMemory(unsigned __int128 bytes, const std::string& what, const std::string& grid) {
    const uint64_t available = availableMemory();
    if (bytes > available) {
        const unsigned __int128 mib = bytes >> 20;
        // std::to_string has no 128-bit form, so the count is narrowed to 64 bits, which the
        // threshold before it makes lossless.
        const std::string needed =
            mib > 1000000000000ULL ? std::string("far more than memory") : std::to_string(uint64_t(mib)) + " MiB needed";
        throw ImportError(what + ": not enough memory for " + grid + " (" + needed + ", " +
                          std::to_string(available >> 20) + " MiB available)");
    }
}

void checkGridSize(const int64_t dims[3], size_t sampleBytes, const std::string& what) {
    const std::string grid = std::to_string(dims[0]) + " x " + std::to_string(dims[1]) + " x " +
                             std::to_string(dims[2]) + " voxels";
    // Reading holds the samples as read and their float values; mapping holds the float values
    // and the 16-bit densities.
    const uint64_t bytesPerVoxel = std::max<uint64_t>(4 + sampleBytes, 4 + 2);
    // Three sides of 2^22 make 2^66 voxels, which would wrap in 64 bits and pass as a small image.
    unsigned __int128 voxels = 1;
    for (int a = 0; a < 3; ++a) {
        // Must precede the multiplication: a zero side would make the product 0, and a negative
        // one would turn into a huge unsigned number.
        if (dims[a] < 1) {
            throw ImportError(what + ": the image has a side of " + std::to_string(dims[a]));
        }
        voxels *= (unsigned __int128)dims[a];
    }
    checkMemory(voxels * bytesPerVoxel, what, grid);
}

bool checkInputFile(const std::string& path, std::string* reason) {
    return checkInputPath(path, false, reason);
}

// Compares the size a header claims with what the file could hold at best. For gzip this is only
// an upper bound, so passing does not prove that the data are complete.
void checkDataFits(const std::string& file, uint64_t offset, unsigned __int128 claimed, bool gzip,
                   const std::string& what) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        throw ImportError(what + ": cannot read its data '" + file + "': " + std::strerror(errno));
    }
    const uint64_t size = uint64_t(info.st_size);
    // deflate turns a byte into at most 1032 bytes (a run of 258 in about two bits).
    constexpr unsigned __int128 kLargestGzipRatio = 1032;
    // In a plain file the samples start at offset, and an offset past the end leaves 0. In gzip
    // the offset counts unpacked bytes, so it is added to the claim instead: a 1000-byte file has
    // room for 1032000, enough for 1000000 bytes at offset 352.
    const unsigned __int128 room =
        gzip ? (unsigned __int128)size * kLargestGzipRatio : (size > offset ? size - offset : 0);
    const unsigned __int128 needed = gzip ? claimed + offset : claimed;
    if (needed > room) {
        const std::string claim = claimed > ((unsigned __int128)1 << 62)
                                      ? std::string("more than 2^62")
                                      : std::to_string(uint64_t(claimed));
        throw ImportError(what + ": the header claims " + claim + " bytes of samples, but '" +
                          file + "' (" + std::to_string(size) + " bytes" +
                          (gzip ? ", gzip" : "") + ") cannot hold them");
    }
}

// Swaps the descriptor itself, so output is hidden whichever stream a library uses, and for all
// threads of the process while the object lives. Flushing first sends earlier text to the real
// standard error.
LibraryOutputSilencer::LibraryOutputSilencer() {
    std::fflush(stderr);
    savedStderr = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Redirects only when the original was saved, since the destructor could not restore it
    // otherwise.
    if (savedStderr >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
}

LibraryOutputSilencer::~LibraryOutputSilencer() {
    // Flushed while the descriptor still points at /dev/null, so text a library left in the buffer
    // does not appear after the restore.
    std::fflush(stderr);
    if (savedStderr >= 0) {
        ::dup2(savedStderr, STDERR_FILENO);
        ::close(savedStderr);
    }
}

ImportedVolume readAnyVolume(const std::string& path, const ReadOptions& options) {
    std::string reason;
    if (!checkInputPath(path, true, &reason)) {
        throw ImportError("cannot open '" + path + "': " + reason);
    }
    struct stat info {};
    // Tested before the suffixes, so a folder named scan.nii is still read as a DICOM folder.
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return readDicom(path, options);
    if (endsWith(path, ".nii") || endsWith(path, ".nii.gz") || endsWith(path, ".hdr") ||
        endsWith(path, ".hdr.gz") || endsWith(path, ".img") || endsWith(path, ".img.gz")) {
        return readNifti(path, options);
    }
    if (endsWith(path, ".nrrd") || endsWith(path, ".nhdr")) return readNrrd(path, options);
    // DICOM files often carry no suffix, so whatever matched nothing above is tried as DICOM.
    return readDicom(path, options);
}

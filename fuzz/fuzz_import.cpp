// libFuzzer targets for the converter's three readers (DICOM, NIfTI, NRRD), driven through our
// own code exactly as tessaron-import calls them. Built three times, one reader each
// (TESSARON_FUZZ_FORMAT). The first input byte chooses the variant (file name, folder, frame),
// the rest is the file. A reader must either refuse with an ImportError or deliver a grid whose
// sides are at least 1 and whose values fill it; a crash, a sanitizer report, an assertion of a
// format library, a leak or a timeout stops the run and keeps the input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ImportedVolume.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_import: %s\n", what);
        std::abort();
    }
}

// A folder of its own on a memory file system, removed at exit.
// Kept alive until the process ends (the exit handler still needs it).
const std::string& workFolder() {
    static const std::string* folder = [] {
        std::string pattern = (std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp") +
                              std::string("/tessaron-fuzz-import-XXXXXX");
        check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp failed");
        std::atexit([] { std::filesystem::remove_all(workFolder()); });
        return new std::string(pattern);
    }();
    return *folder;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    check(bool(out), "cannot write the input file");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Claims beyond this are refused as too large for memory: an input of at most a few
    // kilobytes holds no honest grid near it, and large claims only slow the run down.
    setMemoryLimitForImport(uint64_t(8) << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t variant = data[0];
    ++data;
    --size;
    const std::string folder = workFolder();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::filesystem::remove_all(entry.path());
    }
    ReadOptions options;
    options.frame = (variant >> 4) & 1;
    std::string path;
#if TESSARON_FUZZ_FORMAT == 0
    // DICOM: one file, or a folder holding it and a second copy of its first half.
    options.frame = 0;
    if ((variant & 1) == 0) {
        path = folder + "/image.dcm";
        writeFile(path, data, size);
    } else {
        path = folder + "/series";
        std::filesystem::create_directory(path);
        writeFile(path + "/a.dcm", data, size);
        writeFile(path + "/b.dcm", data, size / 2);
    }
    auto read = [&] { return readDicom(path, options); };
#elif TESSARON_FUZZ_FORMAT == 1
    // NIfTI: a .nii file (plain or read as gzip), or a .hdr whose .img holds the second half.
    switch (variant & 3) {
    case 0: path = folder + "/scan.nii"; writeFile(path, data, size); break;
    case 1: path = folder + "/scan.nii.gz"; writeFile(path, data, size); break;
    default:
        path = folder + "/scan.hdr";
        writeFile(path, data, size / 2);
        writeFile(folder + "/scan.img", data + size / 2, size - size / 2);
        break;
    }
    auto read = [&] { return readNifti(path, options); };
#else
    // NRRD: an attached .nrrd, or a detached .nhdr with a data file of the second half.
    if ((variant & 1) == 0) {
        path = folder + "/scan.nrrd";
        writeFile(path, data, size);
    } else {
        path = folder + "/scan.nhdr";
        writeFile(path, data, size / 2);
        writeFile(folder + "/scan.raw", data + size / 2, size - size / 2);
    }
    auto read = [&] { return readNrrd(path, options); };
#endif
    try {
        const ImportedVolume volume = read();
        for (int a = 0; a < 3; ++a) check(volume.dims[a] >= 1, "a side below 1");
        check(volume.values.size() == volume.voxelCount(), "values do not fill the grid");
    } catch (const ImportError&) {
        // A refusal with its one line: what a bad file must get.
    }
    return 0;
}

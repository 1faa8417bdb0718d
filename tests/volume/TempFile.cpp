// Temporary fixture files, unique per process and per object so parallel test processes never
// share one.
#include "TempFile.h"

#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cstdio>
#include <filesystem>

// Writes the given bytes to a new file and deletes it on destruction. The path is drawn from
// unusedPath before the body opens it, and the file is closed before the constructor returns, so
// readers see the complete contents.
TempFile::TempFile(const std::vector<uint8_t>& bytes) : filePath(unusedPath()) {
    std::FILE* file = std::fopen(filePath.c_str(), "wb");
    assert(file && "the temporary directory must be writable");
    if (!bytes.empty()) {
        const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
        assert(written == bytes.size() && "fixture must be written completely");
        (void)written;
    }
    std::fclose(file);
}

TempFile::~TempFile() {
    std::remove(filePath.c_str());
}

std::string TempFile::unusedPath() {
    // Shared by all objects and atomic, so threads of one process draw different numbers.
    static std::atomic<int> counter{0};
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string name = "tessaron-voltest-" + std::to_string(getpid()) + "-" +
                             std::to_string(counter.fetch_add(1)) + ".dat";
    return (dir / name).string();
}

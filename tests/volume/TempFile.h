// A file in the temporary directory that exists for the lifetime of the object, for loader
// fixtures built in code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TempFile {
public:
    // Writes the bytes to a fresh file with a unique name.
    explicit TempFile(const std::vector<uint8_t>& bytes);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return filePath; }

    // A path in the temporary directory that nothing uses (the file does not exist).
    static std::string unusedPath();

private:
    std::string filePath;
};

// Writes a file under a temporary name in the target's folder and renames it over the target
// on commit, so readers never see a half-written file.
#pragma once

#include <cstdio>
#include <string>

class AtomicFile {
public:
    explicit AtomicFile(std::string targetPath);
    ~AtomicFile();  // removes the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file; false (with a reason in error) when the folder is not writable.
    bool open(std::string* error);
    FILE* stream() const { return file; }
    // Flushes, closes and renames; false (with a reason) on any failure.
    bool commit(std::string* error);

private:
    std::string target;
    std::string temporary;
    FILE* file = nullptr;
    bool committed = false;
};

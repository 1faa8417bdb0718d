// Writes a file under a temporary name in the target's folder and renames it over the target
// on commit, so readers never see a half-written file. An existing target that is a character
// device or a named pipe (/dev/null, a pipe to another program) is written in place instead and
// never replaced; other targets that are not regular files are refused. Temporary files are
// removed on every way out: destruction without commit, and the signals that end a process
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT), which then go on to the handler
// installed before (an MPI launcher's, a sanitizer's) or are re-raised.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class AtomicFile {
public:
    explicit AtomicFile(std::string targetPath);
    ~AtomicFile();  // removes the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file (or opens the device or pipe); false with a reason in error
    // when the folder is not writable or the target cannot be an output.
    bool open(std::string* error);
    FILE* stream() const { return file; }
    // Writes size bytes; false with the system's reason ("No space left on device").
    bool write(const void* data, size_t size, std::string* error);
    // Flushes and closes without renaming yet, so several outputs can all be complete before
    // any of them replaces its target; false (with a reason) on any failure.
    bool finish(std::string* error);
    // Finishes when not done yet, then renames; false (with a reason) on any failure.
    bool commit(std::string* error);

    const std::string& temporaryPath() const { return temporary; }
    bool writesInPlace() const { return inPlace; }

private:
    std::string target;
    std::string temporary;
    FILE* file = nullptr;
    int registrySlot = -1;
    bool inPlace = false;
    bool finished = false;
    bool committed = false;
};

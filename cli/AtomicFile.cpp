// Temporary file plus rename, so an output appears complete or not at all.
#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

AtomicFile::AtomicFile(std::string targetPath) : target(std::move(targetPath)) {}

AtomicFile::~AtomicFile() {
    if (file != nullptr) std::fclose(file);
    if (!committed && !temporary.empty()) ::unlink(temporary.c_str());
}

bool AtomicFile::open(std::string* error) {
    const size_t slash = target.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    temporary = buffer.data();
    // mkstemp creates the file for the owner only; an output file gets the usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        if (error) *error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    return true;
}

bool AtomicFile::commit(std::string* error) {
    if (file == nullptr) {
        if (error) *error = "not open";
        return false;
    }
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const int flushErrno = errno;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (!flushed || !closed) {
        if (error) *error = std::strerror(flushed ? errno : flushErrno);
        return false;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    committed = true;
    return true;
}

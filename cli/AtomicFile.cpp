// Temporary file plus rename, so an output appears complete or not at all; temporary files are
// removed on error paths and on the signals that end the process.
#include "AtomicFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Temporary files alive in this process, for the signal handler: fixed storage, so the handler
// neither allocates nor locks. A slot is claimed (1), filled, then published (2).
constexpr int kSlots = 16;
char slotPaths[kSlots][PATH_MAX];
std::atomic<int> slotState[kSlots];

const int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT};
constexpr int kCleanedSignalCount = int(sizeof kCleanedSignals / sizeof kCleanedSignals[0]);
// What each signal did before: a launcher's (MPI) or a sanitizer's handler is called after the
// temporary files are gone.
struct sigaction previousActions[kCleanedSignalCount];

extern "C" void removeTemporariesAndChain(int signal, siginfo_t* info, void* context) {
    for (int i = 0; i < kSlots; ++i) {
        if (slotState[i].load() == 2) ::unlink(slotPaths[i]);
    }
    for (int i = 0; i < kCleanedSignalCount; ++i) {
        if (kCleanedSignals[i] != signal) continue;
        const struct sigaction& previous = previousActions[i];
        if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
        if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN &&
            previous.sa_handler != nullptr) {
            previous.sa_handler(signal);
            return;
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < kCleanedSignalCount; ++i) {
            struct sigaction& previous = previousActions[i];
            // An ignored signal (SIGHUP under nohup) stays ignored.
            if (::sigaction(kCleanedSignals[i], nullptr, &previous) != 0 ||
                ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN)) {
                continue;
            }
            struct sigaction action {};
            action.sa_sigaction = removeTemporariesAndChain;
            action.sa_flags = SA_SIGINFO;
            sigemptyset(&action.sa_mask);
            ::sigaction(kCleanedSignals[i], &action, nullptr);
        }
        // Beyond the file size limit a write fails with EFBIG and is reported like a full disk,
        // instead of ending the process.
        struct sigaction current {};
        if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            std::signal(SIGXFSZ, SIG_IGN);
        }
    });
}

int registerTemporary(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (slotState[i].compare_exchange_strong(expected, 1)) {
            std::memcpy(slotPaths[i], path.c_str(), path.size() + 1);
            slotState[i].store(2);
            return i;
        }
    }
    return -1;
}

void releaseTemporary(int slot) {
    if (slot >= 0) slotState[slot].store(0);
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

AtomicFile::AtomicFile(std::string targetPath) : target(std::move(targetPath)) {}

AtomicFile::~AtomicFile() {
    if (file != nullptr) std::fclose(file);
    if (!committed && !temporary.empty()) ::unlink(temporary.c_str());
    releaseTemporary(registrySlot);
}

bool AtomicFile::open(std::string* error) {
    installHandlers();
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        if (!S_ISCHR(info.st_mode) && !S_ISFIFO(info.st_mode)) {
            if (error) *error = std::string("is ") + kindOf(info.st_mode) + ", not a regular file";
            return false;
        }
        // A device or a pipe is written in place: replacing it by a regular file would destroy
        // it (as root, even /dev/null). A pipe without a reader would block, so it is refused.
        const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC |
                                                  (S_ISFIFO(info.st_mode) ? O_NONBLOCK : 0));
        if (fd < 0) {
            if (error) {
                *error = errno == ENXIO ? std::string("is a named pipe with no reader")
                                        : std::string(std::strerror(errno));
            }
            return false;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        file = ::fdopen(fd, "wb");
        if (file == nullptr) {
            if (error) *error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        inPlace = true;
        return true;
    }

    const size_t slash = target.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // ".NAME.XXXXXX" is 8 characters longer than NAME: a long valid name gets a shortened
    // temporary name instead of failing with "File name too long".
    long nameMax = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = NAME_MAX;
    if (name.size() + 8 > size_t(nameMax)) name.resize(size_t(nameMax) > 8 ? size_t(nameMax) - 8 : 0);
    std::string pattern = folder + "." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // Blocked while the name is created and registered, so a signal cannot leave it behind.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    const int createErrno = errno;
    if (fd >= 0) {
        temporary = buffer.data();
        registrySlot = registerTemporary(temporary);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) {
        if (error) *error = std::strerror(createErrno);
        return false;
    }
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

bool AtomicFile::write(const void* data, size_t size, std::string* error) {
    if (file == nullptr) {
        if (error) *error = "not open";
        return false;
    }
    errno = 0;
    if (std::fwrite(data, 1, size, file) != size) {
        if (error) *error = errno != 0 ? std::strerror(errno) : "write failed";
        return false;
    }
    return true;
}

bool AtomicFile::finish(std::string* error) {
    if (finished) return true;
    if (file == nullptr) {
        if (error) *error = "not open";
        return false;
    }
    errno = 0;
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const int flushErrno = errno;
    errno = 0;
    const bool closed = std::fclose(file) == 0;
    const int closeErrno = errno;
    file = nullptr;
    if (!flushed || !closed) {
        const int reason = !flushed ? flushErrno : closeErrno;
        if (error) *error = reason != 0 ? std::strerror(reason) : "write failed";
        return false;
    }
    finished = true;
    return true;
}

bool AtomicFile::commit(std::string* error) {
    if (!finish(error)) return false;
    if (inPlace) {
        committed = true;
        return true;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    committed = true;
    releaseTemporary(registrySlot);
    registrySlot = -1;
    return true;
}

// tessaron_stress: the randomized GUI stress test of the main dialog.
//   tessaron_stress [--events N] [--seed S] [--trace-from K | --trace] [--skip A[-B],...]
//                   [--yes-percent P] [--strict-label] [--hang-seconds T] [--progress N]
//   tessaron_stress --seed S --replay E [other options]
// Exit status 0 when every check held over all events, 1 on the first failure (reported with
// the seed, the event number and the command that reproduces it), 2 for bad arguments, 3 when
// an event hangs. A crash or a sanitizer report names the event it happened in.
// --replay E runs the events 0 to E of the seed again, printing the last 20 before E and E
// itself step by step; a run stops at the same event with the same failure.
#include <QApplication>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

#include "COpenGLWnd.h"
#include "Resources.h"
#include "StressDriver.h"
#include "VolumeFixtures.h"

// Built with AddressSanitizer: its reports also name the event.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define TESSARON_HAVE_SANITIZER_API 1
#endif

namespace {

unsigned long long runSeed = 0;

// Writes "stress: ... event N of seed S" with async-signal-safe calls only.
void writeEventLine(const char* what) {
    char buffer[160];
    char number[32];
    auto append = [&buffer](const char* s) { std::strncat(buffer, s, sizeof buffer - std::strlen(buffer) - 1); };
    auto format = [&number](unsigned long long v) {
        char digits[32];
        int n = 0;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        for (int i = 0; i < n; ++i) number[i] = digits[n - 1 - i];
        number[n] = '\0';
        return number;
    };
    buffer[0] = '\0';
    append("\nstress: ");
    append(what);
    const long event = StressDriver::currentEvent();
    if (event >= 0) {
        append(" in event ");
        append(format(static_cast<unsigned long long>(event)));
    }
    append(" of seed ");
    append(format(runSeed));
    append("\n");
    ssize_t ignored = write(STDERR_FILENO, buffer, std::strlen(buffer));
    (void)ignored;
}

void onSignal(int signalNumber) {
    writeEventLine(signalNumber == SIGSEGV   ? "SIGSEGV"
                   : signalNumber == SIGABRT ? "SIGABRT"
                   : signalNumber == SIGBUS  ? "SIGBUS"
                   : signalNumber == SIGFPE  ? "SIGFPE"
                                             : "fatal signal");
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

#ifdef TESSARON_HAVE_SANITIZER_API
void onSanitizerDeath() {
    writeEventLine("sanitizer report");
}
#endif

bool parseSkip(const std::string& text, std::set<long>& skip) {
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(',', start);
        const std::string part = text.substr(start, end == std::string::npos ? end : end - start);
        char* rest = nullptr;
        const long a = std::strtol(part.c_str(), &rest, 10);
        long b = a;
        if (*rest == '-') b = std::strtol(rest + 1, &rest, 10);
        if (*rest != '\0' || a < 0 || b < a) return false;
        for (long i = a; i <= b; ++i) skip.insert(i);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: tessaron_stress [--events N] [--seed S] [--trace-from K | --trace]\n"
                 "                       [--skip A[-B],...] [--yes-percent P] [--strict-label]\n"
                 "                       [--hang-seconds T] [--progress N]\n"
                 "       tessaron_stress --seed S --replay EVENT [options]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    StressOptions options;
    long replay = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](long long& out) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            out = std::strtoll(argv[++i], &end, 10);
            return *end == '\0' && out >= 0;
        };
        long long v = 0;
        if (arg == "--events" && value(v)) {
            options.events = long(v);
        } else if (arg == "--seed" && value(v)) {
            options.seed = uint64_t(v);
        } else if (arg == "--trace-from" && value(v)) {
            options.traceFrom = long(v);
        } else if (arg == "--trace") {
            options.traceFrom = 0;
        } else if (arg == "--skip" && i + 1 < argc) {
            if (!parseSkip(argv[++i], options.skip)) return usage();
        } else if (arg == "--yes-percent" && value(v) && v <= 100) {
            options.yesPercent = int(v);
        } else if (arg == "--strict-label") {
            options.strictLabel = true;
        } else if (arg == "--hang-seconds" && value(v) && v > 0) {
            options.hangSeconds = int(v);
        } else if (arg == "--progress" && value(v)) {
            options.progressEvery = long(v);
        } else if (arg == "--replay" && value(v)) {
            replay = long(v);
        } else {
            return usage();
        }
    }
    if (replay >= 0) {
        options.events = replay + 1;
        if (options.traceFrom < 0) options.traceFrom = replay >= 20 ? replay - 20 : 0;
    }
    runSeed = options.seed;
    for (int s : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) std::signal(s, onSignal);
#ifdef TESSARON_HAVE_SANITIZER_API
    __sanitizer_set_death_callback(onSanitizerDeath);
#endif

    COpenGLWnd::setDefaultSurfaceFormat();
    QApplication app(argc, argv);
    QApplication::setWindowIcon(loadIconResource(IDR_MAINFRAME));

    VolumeFixtures fixtures;
    if (!fixtures.isValid()) {
        std::fprintf(stderr, "stress: could not write the test volumes\n");
        return 1;
    }
    // Presets the run saves go to its own folder, which every run starts empty.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(fixtures.dataHome()));
    // So does the list of files opened last: the run never reads or writes the user's own.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(fixtures.dataHome() + "/config"));

    // A watchdog: an event that does not finish in time is a hang, reported with its number.
    std::atomic<bool> done{false};
    std::thread watchdog([&done, &options] {
        long lastEvent = -2;
        auto since = std::chrono::steady_clock::now();
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const long event = StressDriver::currentEvent();
            const auto now = std::chrono::steady_clock::now();
            if (event != lastEvent) {
                lastEvent = event;
                since = now;
            } else if (event >= 0 && now - since > std::chrono::seconds(options.hangSeconds)) {
                writeEventLine("HANG (no progress)");
                std::_Exit(3);
            }
        }
    });

    std::printf("stress: seed %llu, %ld events\n", static_cast<unsigned long long>(options.seed),
                options.events);
    const auto started = std::chrono::steady_clock::now();
    int result = 0;
    {
        StressDriver driver(options, fixtures);
        result = driver.run();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("stress: %s, seed %llu, %ld events, %.1f s\n", result == 0 ? "passed" : "FAILED",
                    static_cast<unsigned long long>(options.seed), options.events, seconds);
        if (result == 0) {
            std::printf("stress: final state %016llx\n",
                        static_cast<unsigned long long>(driver.finalStateHash()));
            if (replay >= 0) {
                std::printf("stress: event %ld of seed %llu passed on replay\n", replay,
                            static_cast<unsigned long long>(options.seed));
            }
        }
        for (const auto& [what, number] : driver.statistics()) {
            const auto time = driver.timeSpent().find(what);
            if (time == driver.timeSpent().end()) {
                std::printf("  %-36s %6ld\n", what.c_str(), number);
            } else {
                std::printf("  %-36s %6ld  %8ld ms\n", what.c_str(), number, time->second);
            }
        }
    }
    done = true;
    watchdog.join();
    return result;
}

// The one way the three modules print. Every line is one of two kinds:
//  - a note: the lines that show what a command or a worker is doing (START's and STOP's
//    steps, "MEX: Debug #8", the collector's progress, a request's diagnostics, navwatch's
//    record line, a give-up line). A quiet module does not print them.
//  - a warning: something the user must know because data or a wish was lost (a sequence
//    gap, a full queue, a datagram of the wrong length, a file that could not be opened,
//    a listener that ended). Always printed.
// Each call names its stream (standard output or error), as the command references give it.
//
// Order in a combined log (2>&1): standard output is block-buffered when it goes to a file
// or a pipe, standard error is not. Every write to standard output is flushed at once and
// standard output is flushed before every write to standard error, so the lines of MATLAB's
// thread and of the workers reach a shared log in the order they were printed.
//
// Design: one object per module, made by MATLAB's thread at load and kept until unload;
// the module's workers (the packet collector's listener, the stream producer, navwatch's
// listener) hold a reference to it and never outlive it. `quiet_` is the only state: MATLAB's
// thread writes it (setQuiet), every thread reads it before a note, relaxed (a note printed
// or skipped around a switch is harmless; nothing else is ordered by it). A line costs no
// lock beyond the one stdio takes per call, and no allocation.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/QuotedText.hpp"

namespace corvid {
namespace base {

// "1": the modules start quiet; unset, empty or "0": they print as usual. Read once, when
// each module loads (the same variable for all three: one switch for a session's log).
constexpr const char* QuietVariable = "PULSETAP_QUIET";

enum class Stream { out, err };

class Messages {
public:
    // MATLAB's thread, at load. Reads PULSETAP_QUIET; a value other than "0" or "1" is
    // reported (a warning) and counts as unset.
    Messages() : quiet_(quietFromEnvironment()) {}
    explicit Messages(bool quiet) : quiet_(quiet) {}
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;

    // Any thread; never blocks. Takes effect with the next note.
    void setQuiet(bool quiet) noexcept { quiet_.store(quiet, std::memory_order_relaxed); }
    bool quiet() const noexcept { return quiet_.load(std::memory_order_relaxed); }

    // Any thread. A note: printed (printf format) unless the module is quiet.
    __attribute__((format(printf, 3, 4))) void note(Stream stream, const char* format, ...) const {
        if (quiet()) return;
        va_list args;
        va_start(args, format);
        write(stream, format, args);
        va_end(args);
    }

    // Any thread. A note that `print(std::FILE*)` writes piece by piece (a line the module
    // writes in several formatted writes): skipped when quiet, else flushed as note() is.
    template <typename Print>
    void noteBy(Stream stream, Print&& print) const {
        if (quiet()) return;
        if (stream == Stream::err) std::fflush(stdout);
        print(stream == Stream::out ? stdout : stderr);
        if (stream == Stream::out) std::fflush(stdout);
    }

    // Any thread. A warning: always printed (static: code that has no module at hand, such
    // as the reading of an environment variable, warns too).
    __attribute__((format(printf, 2, 3))) static void warn(Stream stream, const char* format, ...) {
        va_list args;
        va_start(args, format);
        write(stream, format, args);
        va_end(args);
    }

    // Any thread: standard output out before the host writes a message of its own on
    // standard error (a MATLAB warning or error raised through the engine).
    static void beforeHostMessage() { std::fflush(stdout); }

    // The start-up setting of PULSETAP_QUIET (see QuietVariable).
    static bool quietFromEnvironment() {
        const char* text = std::getenv(QuietVariable);
        if (!text || !*text || std::strcmp(text, "0") == 0) return false;
        if (std::strcmp(text, "1") == 0) return true;
        warn(Stream::err, "[pulsetap] ignoring %s=%s: 1 (quiet) or 0\n", QuietVariable, quotedValue(text).c_str());
        return false;
    }

private:
    static void write(Stream stream, const char* format, va_list args) {
        if (stream == Stream::out) {
            std::vfprintf(stdout, format, args);
            std::fflush(stdout);
        } else {
            std::fflush(stdout);
            std::vfprintf(stderr, format, args);
        }
    }

    std::atomic<bool> quiet_;
};

}  // namespace base
}  // namespace corvid

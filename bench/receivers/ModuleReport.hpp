// What a module-driving receiver adds to its result line: the module's own counters (from
// DEBUG, as a MATLAB user reads them) and the CPU its worker threads used, so the harness can
// set the module's view of a run beside the receiver's and the CPU per datagram beside the
// raw receiver's. Both are read while the module still runs (STOP joins the worker).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "matlabhost/testing/ModuleHarness.hpp"

namespace benchrx {

// Where the receiver's own lines go (ready, the result line): the standard output it was
// started with. From the first call on, the module's messages go to /dev/null instead (a
// line for each sequence discontinuity when the sender's threads interleave their batches,
// START's and STOP's notes): the harness reads only the receiver's lines, and a reader that
// falls behind on a loaded machine could otherwise stop the MATLAB thread at a full pipe.
// Call it before START.
inline FILE* results() {
    static FILE* const file = [] {
        std::fflush(stdout);
        const int saved = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        FILE* f = saved >= 0 && null >= 0 ? ::fdopen(saved, "w") : nullptr;
        if (!f) {
            if (null >= 0) ::close(null);
            return stdout;
        }
        ::dup2(null, 1);
        ::close(null);
        return f;
    }();
    return file;
}

// Seconds of CPU (user + system) of every thread of this process but the main one (the
// MATLAB thread here): the module's workers. 10 ms resolution (clock ticks).
inline double workerCpuSeconds() {
    const long main = static_cast<long>(::getpid());
    double ticks = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return -1;
    while (dirent* e = ::readdir(tasks)) {
        const long tid = std::atol(e->d_name);
        if (tid <= 0 || tid == main) continue;
        const std::string path = "/proc/self/task/" + std::string(e->d_name) + "/stat";
        FILE* f = std::fopen(path.c_str(), "r");
        if (!f) continue;
        char line[1024] = {};
        const std::size_t n = std::fread(line, 1, sizeof line - 1, f);
        std::fclose(f);
        line[n] = 0;
        // Fields after the command name (which ends at the last ')'): utime is the 12th, stime the 13th.
        const char* p = std::strrchr(line, ')');
        if (!p) continue;
        unsigned long long utime = 0, stime = 0;
        if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) == 2)
            ticks += static_cast<double>(utime + stime);
    }
    ::closedir(tasks);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// DEBUG's struct as " dbg_<field>=<value>" pairs (numeric scalar fields only). DEBUG's own
// printed line goes to standard error, away from the result line.
inline std::string debugPairs(matlab::mex::Function& module, std::int32_t debugCode) {
    matlab::data::ArrayFactory f;
    matlabhost::testing::OutputCapture quiet;
    const auto out = matlabhost::testing::call(module, 1, {f.createScalar<std::int32_t>(debugCode)});
    quiet.stop();
    std::string pairs;
    if (out.empty() || !matlabhost::testing::isSet(out[0]) || out[0].getType() != matlab::data::ArrayType::STRUCT)
        return pairs;
    matlab::data::StructArray report(out[0]);
    for (const auto& identifier : report.getFieldNames()) {
        const std::string name = identifier;
        const matlab::data::Array field = report[0][name];
        if (field.getType() != matlab::data::ArrayType::DOUBLE || field.getNumberOfElements() != 1) continue;
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", static_cast<double>(matlab::data::TypedArray<double>(field)[0]));
        pairs += " dbg_" + name + "=" + text;
    }
    return pairs;
}

}  // namespace benchrx

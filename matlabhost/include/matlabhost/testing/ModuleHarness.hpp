// Test host: drives a module's MexFunction the way MATLAB does, with argument lists of
// arrays, and captures what the module and its worker threads print.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mex.hpp"
#include "matlabhost/ArrayAccess.hpp"

namespace matlabhost {
namespace testing {

// One call with `nargout` outputs requested: the output list has exactly that many slots
// (none for nargout 0, as in MATLAB).
// Outputs the module did not set are left unset (see isSet).
std::vector<matlab::data::Array> call(matlab::mex::Function& module, std::size_t nargout,
                                      std::vector<matlab::data::Array> inputs);

inline bool isSet(const matlab::data::Array& array) { return ArrayAccess::isSet(array); }

// Redirects the process's standard output and error (file descriptors 1 and 2, so printf,
// iostreams and every thread are caught) into files until stop() or destruction.
class OutputCapture {
public:
    OutputCapture();
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // What was written so far; capture goes on.
    std::string out() const;
    std::string err() const;
    // Ends the capture; out() and err() keep their final text.
    void stop();

private:
    int savedOut_ = -1, savedErr_ = -1;
    int fileOut_ = -1, fileErr_ = -1;
    bool active_ = false;
};

// Sends standard output and standard error (fds 1 and 2) into one file, as a user who logs
// both with `2>&1` sees them: text() is the two streams in the order the lines reached them.
// Standard output stays block-buffered (a file), as it is under such a log.
class MergedOutputCapture {
public:
    MergedOutputCapture();
    ~MergedOutputCapture();
    MergedOutputCapture(const MergedOutputCapture&) = delete;
    MergedOutputCapture& operator=(const MergedOutputCapture&) = delete;
    // Ends the capture (after a flush of stdout) and returns what was written.
    std::string text();

private:
    int savedOut_ = -1, savedErr_ = -1, file_ = -1;
};

}  // namespace testing
}  // namespace matlabhost

// The Octave side of a module: Octave's C entry point hands each call to gatewayCall,
// which keeps the module's one MexFunction, converts the arguments both ways and turns
// an escaping exception into an error report. mxArray is Octave's opaque type.
#pragma once

#include <cstddef>
#include <string>

#include "mex.hpp"

namespace matlabhost {
namespace octave {

using ModuleCreator = matlab::mex::Function* (*)();

// Kept by the adapter in a static object, so that nothing on the frame that raises the
// Octave error needs destroying; the texts are whole, however long (a fixed buffer would cut
// a message's end, where the help usually stands).
struct CallFailure {
    std::string identifier;
    std::string message;
    // Raised as MATLAB itself words it, without the "<module>: " that Octave puts before
    // an error raised from a module.
    bool plain;
};

// Runs one call of the module. Returns false and fills `failure` when the call failed;
// the caller then raises the Octave error once no C++ object is alive on its frame.
bool gatewayCall(ModuleCreator create, int nlhs, void* plhs[], int nrhs, const void* prhs[],
                 CallFailure& failure);

}  // namespace octave
}  // namespace matlabhost

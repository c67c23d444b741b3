// The Octave side of a module: Octave's C entry point hands each call to gatewayCall,
// which keeps the module's one MexFunction, converts the arguments both ways and turns
// an escaping exception into an error report. mxArray is Octave's opaque type.
#pragma once

#include <cstddef>

#include "mex.hpp"

namespace matlabhost {
namespace octave {

using ModuleCreator = matlab::mex::Function* (*)();

struct CallFailure {
    char identifier[128];
    char message[4096];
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

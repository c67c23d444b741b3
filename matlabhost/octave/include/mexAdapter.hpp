// Module adapter for GNU Octave. Include it once, in the module's entry source; it
// completes ArgumentList, defines Function's members (matlabhost/mex/AdapterDefinitions.hpp)
// and the C entry point Octave loads, which creates the module's MexFunction on the first
// call. All of these are ordinary non-inline definitions: a second source of the module that
// includes this header fails to link. With MATLAB, MATLAB's own adapter takes its place.
#pragma once

#include "MatlabDataArray.hpp"
#include "matlabhost/mex/AdapterDefinitions.hpp"
#include "matlabhost/octave/Gateway.hpp"
#include "mex.h"
#include "mex.hpp"

class MexFunction;

namespace matlabhost {
namespace octave {
// A template, so that MexFunction need only be complete at the end of the source that
// includes this header (where the module is defined).
template <typename Module>
matlab::mex::Function* createModule() {
    return new Module();
}
}  // namespace octave
}  // namespace matlabhost

extern "C" __attribute__((visibility("default"))) void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                                                   const mxArray* prhs[]) {
    static matlabhost::octave::CallFailure failure;
    if (!matlabhost::octave::gatewayCall(&matlabhost::octave::createModule<MexFunction>, nlhs, plhs, nrhs,
                                         const_cast<const void**>(prhs), failure)) {
        if (failure.plain) {
            mxArray* args[3] = {mxCreateString(failure.identifier.c_str()), mxCreateString("%s"),
                                mxCreateString(failure.message.c_str())};
            mexCallMATLAB(0, nullptr, 3, args, "error");  // does not return
        }
        if (!failure.identifier.empty())
            mexErrMsgIdAndTxt(failure.identifier.c_str(), "%s", failure.message.c_str());
        else
            mexErrMsgTxt(failure.message.c_str());
    }
}

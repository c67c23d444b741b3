// Module entry point for GNU Octave. Include it once, in the module's entry source, beside
// mex.hpp; it provides the C entry point Octave loads and creates the module's MexFunction
// on the first call. With MATLAB, MATLAB's own adapter takes this header's place.
#pragma once

#include "mex.h"
#include "mex.hpp"
#include "matlabhost/octave/Gateway.hpp"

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
            mxArray* args[3] = {mxCreateString(failure.identifier), mxCreateString("%s"),
                                mxCreateString(failure.message)};
            mexCallMATLAB(0, nullptr, 3, args, "error");  // does not return
        }
        if (failure.identifier[0] != '\0')
            mexErrMsgIdAndTxt(failure.identifier, "%s", failure.message);
        else
            mexErrMsgTxt(failure.message);
    }
}

// A request whose array goes in and comes back without a second reference anywhere, as in
// MATLAB's `buf = pulsetap(3, buf)` inside a function: the module then writes the caller's
// storage itself. (An initializer list would keep a copy of the array alive during the
// call, and the module's first write would clone all of it.)
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "matlabhost/testing/ModuleHarness.hpp"

namespace benchcall {

// Runs command `code` with `buffer` as input 1; `buffer` becomes output 1 when the module
// set it. Returns all outputs (output 1 moved out).
inline std::vector<matlab::data::Array> requestInPlace(matlab::mex::Function& module, std::size_t nargout,
                                                       std::int32_t code, matlab::data::Array& buffer) {
    static matlab::data::ArrayFactory f;
    std::vector<matlab::data::Array> inputs;
    inputs.reserve(2);
    inputs.push_back(f.createScalar<std::int32_t>(code));
    inputs.push_back(std::move(buffer));
    auto out = matlabhost::testing::call(module, nargout, std::move(inputs));
    if (out.size() > 1 && matlabhost::testing::isSet(out[1])) buffer = std::move(out[1]);
    return out;
}

}  // namespace benchcall

// Function: the base of every module's MexFunction. The host creates one object when
// the module loads, runs each call through operator() on its own thread, one call at
// a time, and deletes the object when the module is cleared.
//
// ArgumentList is a range over the call's arrays whose template is only declared here:
// mexAdapter.hpp completes it, so only a module's entry source can index or size a list.
// Function's members are defined there too, as ordinary (non-inline) functions.
#pragma once

#include <memory>
#include <vector>

#include "matlabhost/mex/Engine.hpp"

namespace matlab {
namespace mex {

template <typename Iterator>
class MexIORange;

using ArgumentList = MexIORange<std::vector<matlab::data::Array>::iterator>;

class Function {
public:
    Function();
    virtual ~Function();
    virtual void operator()(ArgumentList outputs, ArgumentList inputs);

    std::shared_ptr<matlab::engine::MATLABEngine> getEngine();

private:
    std::shared_ptr<matlab::engine::MATLABEngine> engine_;
};

}  // namespace mex
}  // namespace matlab

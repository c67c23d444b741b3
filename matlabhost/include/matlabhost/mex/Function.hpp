// Function: the base of every module's MexFunction. The host creates one object when
// the module loads, runs each call through operator() on its own thread, one call at
// a time, and deletes the object when the module is cleared.
#pragma once

#include <memory>

#include "matlabhost/mex/ArgumentList.hpp"
#include "matlabhost/mex/Engine.hpp"

namespace matlab {
namespace mex {

class Function {
public:
    Function() : engine_(std::make_shared<matlab::engine::MATLABEngine>()) {}
    virtual ~Function() = default;
    virtual void operator()(ArgumentList /*outputs*/, ArgumentList /*inputs*/) {}

    std::shared_ptr<matlab::engine::MATLABEngine> getEngine() { return engine_; }

private:
    std::shared_ptr<matlab::engine::MATLABEngine> engine_;
};

}  // namespace mex
}  // namespace matlab

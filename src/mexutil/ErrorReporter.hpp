// Raises MATLAB errors with an identifier of the form module:reason. It goes through the
// engine's error function, the documented way for a C++ extension module, so the caller
// sees the same identifier in MATLAB and in our hosts. The module's MexFunction takes the
// engine (getEngine() inside its own members, as documented) and hands it over.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mex.hpp"

namespace mexutil {

class ErrorReporter {
public:
    ErrorReporter(std::shared_ptr<matlab::engine::MATLABEngine> engine, std::string module)
        : engine_(std::move(engine)), module_(std::move(module)) {}

    [[noreturn]] void raise(const std::string& reason, const std::string& message) const {
        matlab::data::ArrayFactory factory;
        engine_->feval(u"error", 0,
                                     std::vector<matlab::data::Array>{factory.createCharArray(module_ + ":" + reason),
                                                                      factory.createCharArray("%s"),
                                                                      factory.createCharArray(message)});
        throw std::runtime_error(message);  // not reached: error() does not return
    }

    const std::string& module() const { return module_; }

private:
    std::shared_ptr<matlab::engine::MATLABEngine> engine_;
    std::string module_;
};

}  // namespace mexutil

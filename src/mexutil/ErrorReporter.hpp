// Raises MATLAB errors and warnings with an identifier of the form module:reason. It goes
// through the engine's error and warning functions, the documented way for a C++ extension module, so the caller
// sees the same identifier in MATLAB and in our hosts. The module's MexFunction takes the
// engine (getEngine() inside its own members, as documented) and hands it over.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "MatlabDataArray.hpp"
#include "base/Messages.hpp"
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

    // MATLAB's thread. A MATLAB warning, shown by the host as its own (lastwarn gives the
    // identifier) and returns; where the caller made that warning an error
    // (warning('error', id)), it throws as raise() does, so call it where the module is in
    // a state the next command can work with.
    void warn(const std::string& reason, const std::string& message) const {
        corvid::base::Messages::beforeHostMessage();
        matlab::data::ArrayFactory factory;
        engine_->feval(u"warning", 0,
                       std::vector<matlab::data::Array>{factory.createCharArray(module_ + ":" + reason),
                                                        factory.createCharArray("%s"),
                                                        factory.createCharArray(message)});
    }

    const std::string& module() const { return module_; }

private:
    std::shared_ptr<matlab::engine::MATLABEngine> engine_;
    std::string module_;
};

}  // namespace mexutil

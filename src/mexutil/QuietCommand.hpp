// QUIET, a command of all three modules that exists by name only:
//   m('QUIET') or m('QUIET', true)   the module's notes (progress and per-record lines) stop
//   m('QUIET', false)                they print again
//   q = m('QUIET', ...)              also returns the setting before the call (1 quiet, 0 not),
//                                    so a script can put it back
// Warnings and errors print either way (src/base/Messages.hpp). PULSETAP_QUIET=1 at load
// starts a module quiet.
//
// MATLAB's thread. Input 1, when given, must be a logical or numeric scalar 0 or 1
// (`module:badArgument` otherwise, with nothing changed).
#pragma once

#include <string>

#include "MatlabDataArray.hpp"
#include "base/Messages.hpp"
#include "mexutil/Arguments.hpp"
#include "mexutil/CallArguments.hpp"
#include "mexutil/ErrorReporter.hpp"

namespace mexutil {

inline void quietCommand(const ErrorReporter& errors, Outputs outputs, Inputs inputs,
                         corvid::base::Messages& messages) {
    bool quiet = true;
    if (inputs.size() > 1) {
        const matlab::data::Array& setting = inputs[1];
        const std::string rule = "QUIET takes true or false (1 or 0)";
        const auto type = setting.getType();
        if (type == matlab::data::ArrayType::LOGICAL && setting.getNumberOfElements() == 1) {
            const matlab::data::TypedArray<bool> flag(setting);
            quiet = *flag.begin();
        } else if (setting.getNumberOfElements() > 1 && type != matlab::data::ArrayType::CHAR) {
            errors.raise("badArgument", rule + ", but an array of " + std::to_string(setting.getNumberOfElements()) +
                                            " elements was given");
        } else {
            // Text, an empty array or another class is named as it was given.
            quiet = wholeNumberElement0(errors, setting, rule, 0, 1) == 1;
        }
    }
    const bool before = messages.quiet();
    if (outputs.size() > 0) outputs[0] = matlab::data::ArrayFactory().createScalar<double>(before ? 1.0 : 0.0);
    messages.setQuiet(quiet);
}

}  // namespace mexutil

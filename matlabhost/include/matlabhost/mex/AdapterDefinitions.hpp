// What every host's mexAdapter.hpp defines: the complete ArgumentList, Function's members
// and the engine's feval (error and warning). They are ordinary (non-inline) definitions, as in MATLAB's own
// adapter, so a module that includes an adapter in two of its sources fails to link
// ("multiple definition"), in our build as against MathWorks' headers. Include it only
// through a host's mexAdapter.hpp.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "MatlabDataArray.hpp"
#include "matlabhost/mex/MexIORange.hpp"
#include "mex.hpp"

namespace matlabhost {
namespace adapter {
// The text of an error() or warning() argument: char or string, else empty.
inline std::string errorArgumentText(const matlab::data::Array& arg) {
    std::u16string wide;
    if (arg.getType() == matlab::data::ArrayType::CHAR) {
        const matlab::data::CharArray chars(arg);
        wide.assign(chars.begin(), chars.end());
    } else if (arg.getType() == matlab::data::ArrayType::MATLAB_STRING) {
        const matlab::data::StringArray strings(arg);
        if (strings.getNumberOfElements() > 0) {
            const matlab::data::MATLABString element = strings[0];
            if (element.has_value()) wide = element;
        }
    }
    return std::string(wide.begin(), wide.end());
}
}  // namespace adapter
}  // namespace matlabhost

matlab::mex::Function::Function() : engine_(std::make_shared<matlab::engine::MATLABEngine>()) {}
matlab::mex::Function::~Function() = default;
void matlab::mex::Function::operator()(ArgumentList, ArgumentList) {}
std::shared_ptr<matlab::engine::MATLABEngine> matlab::mex::Function::getEngine() { return engine_; }

std::vector<matlab::data::Array> matlab::engine::MATLABEngine::feval(const std::u16string& function, int,
                                                                      const std::vector<matlab::data::Array>& args) {
    if (function != u"error" && function != u"warning")
        throw MATLABException("matlabhost:unsupported", "feval supports only error and warning");
    std::vector<std::string> texts;
    for (const auto& arg : args) texts.push_back(::matlabhost::adapter::errorArgumentText(arg));
    std::string id, text;
    if (texts.size() == 1) {
        text = texts[0];
    } else if (texts.size() >= 3 && texts[1] == "%s") {
        id = texts[0];
        text = texts[2];
    } else if (texts.size() >= 2) {
        id = texts[0];
        text = texts[1];
    }
    if (function == u"error") throw MATLABException(id, text);
    lastWarningId_ = id;
    lastWarningText_ = text;
    if (warningHandler_) {
        warningHandler_(id, text);
    } else {
        std::fprintf(stderr, "Warning: %s\n", text.c_str());
    }
    return {};
}

matlab::data::Array matlab::engine::MATLABEngine::feval(const std::u16string& function,
                                                        const std::vector<matlab::data::Array>& args) {
    feval(function, 0, args);
    return {};
}

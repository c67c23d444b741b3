// The engine a module reaches through Function::getEngine(). Our host implements the two
// calls the modules make: feval(u"error", ...), which raises a MATLAB error with an
// identifier (in a host this shows as a MATLABException leaving the module's call), and
// feval(u"warning", ...), which hands a warning to the host and returns.
#pragma once

#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "MatlabDataArray.hpp"

namespace matlabhost {
struct EngineAccess;
}

namespace matlab {
namespace engine {

class MATLABException : public std::exception {
public:
    MATLABException(std::string id, std::string text) : id_(std::move(id)), text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& getMessageID() const { return id_; }
    const std::string& getMessageText() const { return text_; }

private:
    std::string id_;
    std::string text_;
};

class MATLABEngine {
public:
    // error(message), error(id, message) or error(id, '%s', text): throws. warning with the
    // same arguments: the host shows it (without a host: "Warning: " and the text on
    // standard error) and feval returns, unless the host made that warning an error.
    std::vector<matlab::data::Array> feval(const std::u16string& function, int /*nlhs*/,
                                           const std::vector<matlab::data::Array>& args) {
        if (function != u"error" && function != u"warning")
            throw MATLABException("matlabhost:unsupported", "feval supports only error and warning");
        std::vector<std::string> texts;
        for (const auto& arg : args) texts.push_back(textOf(arg));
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
    matlab::data::Array feval(const std::u16string& function, const std::vector<matlab::data::Array>& args) {
        feval(function, 0, args);
        return {};
    }

private:
    friend struct ::matlabhost::EngineAccess;
    // Set by the host adapter; may throw a MATLABException (a warning made an error).
    std::function<void(const std::string& id, const std::string& text)> warningHandler_;
    std::string lastWarningId_, lastWarningText_;  // as MATLAB's lastwarn

    static std::string textOf(const matlab::data::Array& arg) {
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
};

}  // namespace engine
}  // namespace matlab

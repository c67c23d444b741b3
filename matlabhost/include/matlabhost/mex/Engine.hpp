// The engine a module reaches through Function::getEngine(). Our host implements the one
// call the modules make: feval(u"error", ...), which raises a MATLAB error with an
// identifier. In a host this shows as a MATLABException leaving the module's call.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "MatlabDataArray.hpp"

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
    // error(message), error(id, message) or error(id, '%s', text).
    std::vector<matlab::data::Array> feval(const std::u16string& function, int /*nlhs*/,
                                           const std::vector<matlab::data::Array>& args) {
        if (function != u"error") throw MATLABException("matlabhost:unsupported", "feval supports only error");
        std::vector<std::string> texts;
        for (const auto& arg : args) texts.push_back(textOf(arg));
        if (texts.size() == 1) throw MATLABException("", texts[0]);
        if (texts.size() == 2) throw MATLABException(texts[0], texts[1]);
        if (texts.size() >= 3 && texts[1] == "%s") throw MATLABException(texts[0], texts[2]);
        throw MATLABException(texts.empty() ? "" : texts[0], texts.size() > 1 ? texts[1] : "");
    }
    matlab::data::Array feval(const std::u16string& function, const std::vector<matlab::data::Array>& args) {
        feval(function, 0, args);
        return {};
    }

private:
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

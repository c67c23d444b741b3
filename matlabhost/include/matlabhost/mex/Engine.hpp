// The engine a module reaches through Function::getEngine(). Our hosts implement the two
// calls the modules make: feval(u"error", ...), which raises a MATLAB error with an
// identifier (in a host this shows as a MATLABException leaving the module's call), and
// feval(u"warning", ...), which hands a warning to the host and returns.
//
// Declared only: the data types stay incomplete here (mex.hpp brings none), and feval is
// defined by the host's adapter (mexAdapter.hpp), as MATLAB defines it in its libraries.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace matlab {
namespace data {
class Array;
}  // namespace data
}  // namespace matlab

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
    std::vector<matlab::data::Array> feval(const std::u16string& function, int nlhs,
                                           const std::vector<matlab::data::Array>& args);
    matlab::data::Array feval(const std::u16string& function, const std::vector<matlab::data::Array>& args);

private:
    friend struct ::matlabhost::EngineAccess;
    // Set by the host adapter; may throw a MATLABException (a warning made an error).
    std::function<void(const std::string& id, const std::string& text)> warningHandler_;
    std::string lastWarningId_, lastWarningText_;  // as MATLAB's lastwarn
};

}  // namespace engine
}  // namespace matlab

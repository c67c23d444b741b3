// Text of the data interface: String is UTF-16; MATLABString is one element of a string
// array, which may be missing. MATLABString offers only its documented members: made from a
// String, a missing test (has_value, operator bool) and the conversion to String.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace matlab {
namespace data {

using String = std::basic_string<char16_t>;

class MATLABString {
public:
    MATLABString() = default;  // missing
    MATLABString(const MATLABString&) = default;
    MATLABString(MATLABString&&) noexcept = default;
    MATLABString(String&& value) : present_(true), text_(std::move(value)) {}
    MATLABString(const String& value) : present_(true), text_(value) {}
    MATLABString& operator=(const MATLABString&) = default;
    MATLABString& operator=(MATLABString&&) noexcept = default;
    MATLABString& operator=(String&& value) {
        present_ = true;
        text_ = std::move(value);
        return *this;
    }
    MATLABString& operator=(const String& value) {
        present_ = true;
        text_ = value;
        return *this;
    }

    bool has_value() const { return present_; }
    explicit operator bool() const { return present_; }
    // The text. A missing element has none: test has_value() first.
    operator String() const {
        if (!present_) throw std::runtime_error("The string element is missing.");
        return text_;
    }

private:
    bool present_ = false;
    String text_;
};

}  // namespace data
}  // namespace matlab

// ArgumentList: a view over the inputs or outputs of one call.
#pragma once

#include <cstddef>
#include <stdexcept>

#include "MatlabDataArray.hpp"

namespace matlabhost {
struct ArrayAccess;

// The index error of an argument list, with what a host needs to explain it.
struct ArgumentIndexError : std::out_of_range {
    ArgumentIndexError(bool outputs, std::size_t index, std::size_t size)
        : std::out_of_range("ArgumentList index out of range."), outputs(outputs), index(index), size(size) {}
    bool outputs;  // raised by the output list
    std::size_t index, size;
};
}  // namespace matlabhost

namespace matlab {
namespace mex {

class ArgumentList {
public:
    using iterator = matlab::data::Array*;

    std::size_t size() const { return static_cast<std::size_t>(last_ - first_); }
    bool empty() const { return first_ == last_; }
    iterator begin() const { return first_; }
    iterator end() const { return last_; }

    matlab::data::Array& operator[](std::size_t index) const {
        if (index >= size()) throw ::matlabhost::ArgumentIndexError(outputs_, index, size());
        return first_[index];
    }

private:
    // Made by the host only: [first, last) are the arrays. For outputs the host passes as
    // many slots as the caller asked for, none when it asked for none.
    friend struct ::matlabhost::ArrayAccess;
    ArgumentList(iterator first, iterator last, bool outputs) : first_(first), last_(last), outputs_(outputs) {}

    iterator first_;
    iterator last_;
    bool outputs_;
};

}  // namespace mex
}  // namespace matlab

// ArgumentList: a view over the inputs or outputs of one call.
#pragma once

#include <cstddef>
#include <stdexcept>

#include "MatlabDataArray.hpp"

namespace matlab {
namespace mex {

class ArgumentList {
public:
    using iterator = matlab::data::Array*;

    // [first, last) are the arrays; for outputs the host passes as many slots as the
    // caller asked for, but at least one, so that output 0 can always be set (ans).
    ArgumentList(iterator first, iterator last) : first_(first), last_(last) {}

    std::size_t size() const { return static_cast<std::size_t>(last_ - first_); }
    bool empty() const { return first_ == last_; }
    iterator begin() const { return first_; }
    iterator end() const { return last_; }

    matlab::data::Array& operator[](std::size_t index) const {
        if (index >= size()) throw std::out_of_range("ArgumentList index out of range.");
        return first_[index];
    }

private:
    iterator first_;
    iterator last_;
};

}  // namespace mex
}  // namespace matlab

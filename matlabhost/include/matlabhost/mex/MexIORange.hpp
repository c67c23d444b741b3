// The complete argument list: a range over the arrays of one side of a call. Host side:
// the adapters (mexAdapter.hpp) and the hosts that build lists (the Octave gateway, the
// test harness) include it; a module reaches it only through mexAdapter.hpp, in its entry
// source.
#pragma once

#include <cstddef>
#include <iterator>
#include <stdexcept>

#include "MatlabDataArray.hpp"
#include "mex.hpp"

namespace matlabhost {
struct ArrayAccess;
}  // namespace matlabhost

namespace matlab {
namespace mex {

template <typename Iterator>
class MexIORange {
public:
    using iterator = Iterator;

    std::size_t size() const { return static_cast<std::size_t>(last_ - first_); }
    bool empty() const { return first_ == last_; }
    iterator begin() const { return first_; }
    iterator end() const { return last_; }

    // Checked: an index past the end throws std::out_of_range with MATLAB's text.
    typename std::iterator_traits<Iterator>::reference operator[](std::size_t index) const {
        if (index >= size()) throw std::out_of_range("ArgumentList index out of range.");
        return first_[static_cast<typename std::iterator_traits<Iterator>::difference_type>(index)];
    }

private:
    // Made by the host only: [first, last) are the arrays. For outputs the host passes as
    // many slots as the caller asked for, none when it asked for none.
    friend struct ::matlabhost::ArrayAccess;
    MexIORange(Iterator first, Iterator last) : first_(first), last_(last) {}

    Iterator first_;
    Iterator last_;
};

}  // namespace mex
}  // namespace matlab

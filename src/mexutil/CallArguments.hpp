// The module layer's view of one call: the inputs and the output slots, as references to
// the arrays of the host's argument lists. A module's entry source (the only file that sees
// a complete ArgumentList) makes them from the lists' iterators and hands them to the module
// logic, so no other source needs the adapter's types.
//
// Contract: MATLAB's thread, for the length of one call (the views refer to the host's
// arrays and must not be kept). Indexing never allocates; an index past the end throws
// ArgumentIndexError, which the guarded call (GuardedCall.hpp) reports as
// `<module>:argumentIndex` with MATLAB's wording and the counts.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>

#include "MatlabDataArray.hpp"

namespace mexutil {

// An index past the end of a call's inputs or outputs: which side, the index, the count.
struct ArgumentIndexError : std::out_of_range {
    ArgumentIndexError(bool outputs, std::size_t index, std::size_t size)
        : std::out_of_range("ArgumentList index out of range."), outputs(outputs), index(index), size(size) {}
    bool outputs;
    std::size_t index, size;
};

namespace detail {
class ArgumentRange {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The array at `index`, checked: MATLAB's list raises its index error there too.
    matlab::data::Array& operator[](std::size_t index) const {
        if (index >= size_) throw ArgumentIndexError(outputs_, index, size_);
        return first_[index];
    }
    // At least `count` arrays, or the index error `operator[]` raises for the last of them:
    // a command states its counts before it uses any array, so a short call changes nothing.
    void require(std::size_t count) const {
        if (count > size_) throw ArgumentIndexError(outputs_, count - 1, size_);
    }

protected:
    template <typename Iterator>
    ArgumentRange(Iterator first, Iterator last, bool outputs)
        : first_(first == last ? nullptr : std::addressof(*first)),
          size_(static_cast<std::size_t>(last - first)),
          outputs_(outputs) {}

private:
    matlab::data::Array* first_;
    std::size_t size_;
    bool outputs_;
};
}  // namespace detail

// The call's inputs. An input may be moved from (into a typed array the module writes and
// returns), as with MATLAB's own list.
class Inputs : public detail::ArgumentRange {
public:
    template <typename Iterator>
    Inputs(Iterator first, Iterator last) : ArgumentRange(first, last, false) {}
};

// The call's output slots: exactly as many as the caller asked for (none for `m(8);`).
// A slot is set by assignment; one left unset is MATLAB's "not assigned" error.
class Outputs : public detail::ArgumentRange {
public:
    template <typename Iterator>
    Outputs(Iterator first, Iterator last) : ArgumentRange(first, last, true) {}
};

}  // namespace mexutil

// Array: a MATLAB value. Copies share their storage until one of them is written
// (the writer detaches first), so handing an array to a module never lets the module
// change the caller's copy, exactly as MATLAB's value semantics promise.
#pragma once

#include <cstddef>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "matlabhost/data/ArrayType.hpp"

namespace matlabhost {
struct ArrayAccess;
}

namespace matlab {
namespace data {

class Array;

namespace detail {

inline std::size_t elementCount(const ArrayDimensions& dims) {
    return std::accumulate(dims.begin(), dims.end(), std::size_t{1},
                           [](std::size_t a, std::size_t b) { return a * b; });
}

// MATLAB arrays have at least two dimensions: {n} means an n-by-1 column.
inline ArrayDimensions normalised(ArrayDimensions dims) {
    if (dims.empty()) dims = {0, 0};
    if (dims.size() == 1) dims.push_back(1);
    return dims;
}

struct ArrayImpl {
    ArrayType type = ArrayType::UNKNOWN;
    ArrayDimensions dims{0, 0};
    virtual ~ArrayImpl() = default;
    virtual std::shared_ptr<ArrayImpl> clone() const = 0;
};

// Elements of one class, column-major. A plain array rather than std::vector so that
// bool elements are addressable like any other.
template <typename T>
struct ElementsImpl final : ArrayImpl {
    std::unique_ptr<T[]> data;
    std::size_t count = 0;

    ElementsImpl(ArrayDimensions d) : data(), count(elementCount(d)) {
        type = TypeOf<T>::value;
        dims = std::move(d);
        data.reset(new T[count == 0 ? 1 : count]());
    }
    std::shared_ptr<ArrayImpl> clone() const override {
        auto copy = std::make_shared<ElementsImpl<T>>(dims);
        std::copy(data.get(), data.get() + count, copy->data.get());
        return copy;
    }
};

struct StructImpl final : ArrayImpl {
    std::vector<std::string> fieldNames;
    std::vector<Array> values;  // element-major: values[element * fields + field]

    std::shared_ptr<ArrayImpl> clone() const override { return std::make_shared<StructImpl>(*this); }
};

// A value of a class this layer does not model (a cell, a complex array ...), carried
// through unchanged so that a host adapter can hand it back as it came.
struct OpaqueImpl final : ArrayImpl {
    std::shared_ptr<void> handle;
    std::shared_ptr<ArrayImpl> clone() const override { return std::make_shared<OpaqueImpl>(*this); }
};

}  // namespace detail

class Array {
public:
    Array() = default;
    Array(const Array&) = default;
    Array(Array&&) noexcept = default;
    Array& operator=(const Array&) = default;
    Array& operator=(Array&&) noexcept = default;
    virtual ~Array() = default;

    ArrayType getType() const { return impl_ ? impl_->type : ArrayType::UNKNOWN; }
    ArrayDimensions getDimensions() const { return impl_ ? impl_->dims : ArrayDimensions{0, 0}; }
    std::size_t getNumberOfElements() const { return impl_ ? detail::elementCount(impl_->dims) : 0; }
    bool isEmpty() const { return getNumberOfElements() == 0; }

protected:
    explicit Array(std::shared_ptr<detail::ArrayImpl> impl) : impl_(std::move(impl)) {}

    // Give this array storage of its own before a write.
    void detach() {
        if (impl_ && impl_.use_count() > 1) impl_ = impl_->clone();
    }

    std::shared_ptr<detail::ArrayImpl> impl_;

    friend struct ::matlabhost::ArrayAccess;
};

}  // namespace data
}  // namespace matlab

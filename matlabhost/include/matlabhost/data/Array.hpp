// Array: a MATLAB value. Copies share their storage until one of them is written
// (the writer detaches first), so handing an array to a module never lets the module
// change the caller's copy, exactly as MATLAB's value semantics promise.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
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
    // False while the elements are a host's read-only input: a write copies them first.
    virtual bool writable() const { return true; }
};

// Memory that holds the elements of a numeric or logical array. The default lives on the
// heap; a host may supply its own (memory it can hand back to its caller without a copy,
// or a caller's input lent read-only for the length of one call).
struct Storage {
    void* data = nullptr;
    bool writable = true;
    virtual ~Storage() = default;
};

struct HeapStorage final : Storage {
    HeapStorage(std::size_t bytes, bool zero) {
        data = zero ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
        if (!data) throw std::bad_alloc();
    }
    ~HeapStorage() override { std::free(data); }
};

// Where new element storage comes from. A host installs its own source for the length of
// a call; it returns nullptr for arrays it leaves to the heap.
struct StorageSource {
    virtual std::shared_ptr<Storage> make(ArrayType type, const ArrayDimensions& dims, std::size_t bytes) = 0;
    virtual ~StorageSource() = default;
};
inline StorageSource*& storageSource() {
    static StorageSource* source = nullptr;
    return source;
}

inline std::shared_ptr<Storage> newStorage(ArrayType type, const ArrayDimensions& dims, std::size_t bytes,
                                           bool zero) {
    if (StorageSource* source = storageSource()) {
        if (auto storage = source->make(type, dims, bytes)) {
            if (zero && bytes) std::memset(storage->data, 0, bytes);
            return storage;
        }
    }
    return std::make_shared<HeapStorage>(bytes, zero);
}

// Elements of one class, column-major. Numeric and logical elements live in a Storage;
// string elements are objects and always live on the heap.
template <typename T>
struct ElementsImpl final : ArrayImpl {
    static constexpr bool plain = std::is_trivially_copyable<T>::value;
    std::shared_ptr<Storage> storage;  // plain elements
    std::unique_ptr<T[]> objects;      // other elements
    std::size_t count = 0;

    // New elements: zero (or empty text) when `zero`, else left for the caller to fill.
    ElementsImpl(ArrayDimensions d, bool zero) : count(elementCount(d)) {
        type = TypeOf<T>::value;
        dims = std::move(d);
        if constexpr (plain)
            storage = newStorage(type, dims, count * sizeof(T), zero);
        else
            objects.reset(new T[count == 0 ? 1 : count]());
    }
    // Elements in storage a host provides.
    ElementsImpl(ArrayDimensions d, std::shared_ptr<Storage> s) : storage(std::move(s)), count(elementCount(d)) {
        type = TypeOf<T>::value;
        dims = std::move(d);
    }

    T* data() const {
        if constexpr (plain)
            return static_cast<T*>(storage->data);
        else
            return objects.get();
    }
    bool writable() const override {
        if constexpr (plain)
            return storage->writable;
        else
            return true;
    }
    std::shared_ptr<ArrayImpl> clone() const override {
        auto copy = std::make_shared<ElementsImpl<T>>(dims, false);
        if (count) std::copy(data(), data() + count, copy->data());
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
        if (impl_ && (impl_.use_count() > 1 || !impl_->writable())) impl_ = impl_->clone();
    }

    std::shared_ptr<detail::ArrayImpl> impl_;

    friend struct ::matlabhost::ArrayAccess;
};

}  // namespace data
}  // namespace matlab

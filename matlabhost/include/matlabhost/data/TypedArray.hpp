// TypedArray<T>: an Array whose class is known; elements in column-major order.
#pragma once

#include <algorithm>
#include <type_traits>

#include "matlabhost/data/Array.hpp"

namespace matlab {
namespace data {

template <typename T>
class TypedArray : public Array {
public:
    using iterator = T*;
    using const_iterator = const T*;

    TypedArray(const Array& other) : Array(other) { checkType(); }
    TypedArray(Array&& other) : Array(std::move(other)) { checkType(); }
    // From anything that reads as an Array, such as a struct field.
    template <typename Ref, typename = std::enable_if_t<std::is_convertible<Ref, Array>::value &&
                                                        !std::is_base_of<Array, Ref>::value>>
    TypedArray(const Ref& reference) : TypedArray(static_cast<Array>(reference)) {}
    TypedArray(const TypedArray&) = default;
    TypedArray(TypedArray&&) noexcept = default;
    TypedArray& operator=(const TypedArray&) = default;
    TypedArray& operator=(TypedArray&&) noexcept = default;
    TypedArray& operator=(const Array& other) { return *this = TypedArray(other); }

    // Writing access detaches first, so other copies keep their values.
    iterator begin() {
        detach();
        return elements()->data.get();
    }
    iterator end() { return begin() + getNumberOfElements(); }
    const_iterator begin() const { return elements()->data.get(); }
    const_iterator end() const { return begin() + getNumberOfElements(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // Linear index (column-major), checked.
    T& operator[](std::size_t index) {
        checkIndex(index);
        return begin()[index];
    }
    const T& operator[](std::size_t index) const {
        checkIndex(index);
        return begin()[index];
    }

private:
    friend class ArrayFactory;
    explicit TypedArray(std::shared_ptr<detail::ElementsImpl<T>> impl) : Array(std::move(impl)) {}

    void checkType() const {
        if (!impl_ || impl_->type != TypeOf<T>::value || !dynamic_cast<detail::ElementsImpl<T>*>(impl_.get()))
            throw InvalidArrayTypeException("Type of input Array does not match the type for TypedArray<T>");
    }
    void checkIndex(std::size_t index) const {
        if (index >= getNumberOfElements()) throw IndexOutOfRangeException("Index out of range.");
    }
    detail::ElementsImpl<T>* elements() const { return static_cast<detail::ElementsImpl<T>*>(impl_.get()); }
};

using StringArray = TypedArray<MATLABString>;
using CharArray = TypedArray<char16_t>;

}  // namespace data
}  // namespace matlab

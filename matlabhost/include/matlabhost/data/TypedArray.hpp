// TypedArray<T>: an Array whose class is known; elements in column-major order, reached
// through TypedIterator or operator[]. Numeric and logical elements read as T&; string
// elements read through a reference that converts to String or MATLABString and answers
// whether the element is missing (nothing more, as MATLAB documents it).
#pragma once

#include <cstddef>
#include <iterator>
#include <type_traits>

#include "matlabhost/data/Array.hpp"

namespace matlab {
namespace data {

namespace detail {

// One element of a string array, read through the array.
class StringElementRef {
public:
    explicit StringElementRef(const MATLABString& element) : element_(element) {}
    operator MATLABString() const { return element_; }
    // Throws std::runtime_error when the element is missing, so test has_value() first.
    operator String() const { return static_cast<String>(element_); }
    explicit operator bool() const { return element_.has_value(); }
    bool has_value() const { return element_.has_value(); }

private:
    // Refers into the array's storage. Keeping the proxy, for instance through auto, does not copy
    // the text; convert to String or MATLABString to keep a value.
    const MATLABString& element_;
};

// One element of a string array that may be written (a non-const array, detached first):
// reads as above, and takes a String or a MATLABString, as MATLAB's string arrays do.
class WritableStringElementRef {
public:
    explicit WritableStringElementRef(MATLABString& element) : element_(element) {}
    operator MATLABString() const { return element_; }
    operator String() const { return static_cast<String>(element_); }
    explicit operator bool() const { return element_.has_value(); }
    bool has_value() const { return element_.has_value(); }
    // Writes through to the array's element and marks it present, even for empty text.
    WritableStringElementRef& operator=(const String& text) {
        element_ = text;
        return *this;
    }
    WritableStringElementRef& operator=(String&& text) {
        element_ = std::move(text);
        return *this;
    }
    // Copies the missing state too, so this is the way to make an element missing again.
    WritableStringElementRef& operator=(const MATLABString& element) {
        element_ = element;
        return *this;
    }

private:
    MATLABString& element_;
};

// Chooses what dereferencing an iterator yields. For a const element type such as const double, T&
// is already a read-only reference.
template <typename T>
struct ElementAccess {
    using reference = T&;
    static reference at(T* element) { return *element; }
};
// Dereferencing gives a proxy by value, so a loop over a non-const string array needs auto or
// auto&&, not auto&. Assigning text to such a proxy still changes the array.
template <>
struct ElementAccess<MATLABString> {
    using reference = WritableStringElementRef;
    static reference at(MATLABString* element) { return WritableStringElementRef(*element); }
};
// The read-only proxy has no assignment from text, which keeps const string arrays unchanged.
template <>
struct ElementAccess<const MATLABString> {
    using reference = StringElementRef;
    static reference at(const MATLABString* element) { return StringElementRef(*element); }
};

}  // namespace detail

// Random-access iterator over a TypedArray's elements.
template <typename T>
class TypedIterator {
    using Element = std::remove_const_t<T>;
    using Access = detail::ElementAccess<T>;

public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Element;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = typename Access::reference;

    // Holds a null pointer until assigned and must not be dereferenced before then.
    TypedIterator() = default;
    // A mutable iterator converts to a const one.
    template <typename U, typename = std::enable_if_t<std::is_same<const U, T>::value && !std::is_same<U, T>::value>>
    TypedIterator(const TypedIterator<U>& other) : at_(other.at_) {}

    reference operator*() const { return Access::at(at_); }
    // The offset counts from the current position, not from the start of the array, and is not
    // range-checked.
    reference operator[](difference_type n) const { return Access::at(at_ + n); }
    TypedIterator& operator++() {
        ++at_;
        return *this;
    }
    TypedIterator operator++(int) {
        TypedIterator was = *this;
        ++at_;
        return was;
    }
    TypedIterator& operator--() {
        --at_;
        return *this;
    }
    TypedIterator operator--(int) {
        TypedIterator was = *this;
        --at_;
        return was;
    }
    TypedIterator& operator+=(difference_type n) {
        at_ += n;
        return *this;
    }
    TypedIterator& operator-=(difference_type n) {
        at_ -= n;
        return *this;
    }
    // The iterator is taken by value, so the caller's own one does not move.
    friend TypedIterator operator+(TypedIterator it, difference_type n) { return it += n; }
    friend TypedIterator operator+(difference_type n, TypedIterator it) { return it += n; }
    friend TypedIterator operator-(TypedIterator it, difference_type n) { return it -= n; }
    // Counts elements, not bytes. As with the ordering below, both iterators must come from the
    // same storage.
    friend difference_type operator-(const TypedIterator& a, const TypedIterator& b) { return a.at_ - b.at_; }
    friend bool operator==(const TypedIterator& a, const TypedIterator& b) { return a.at_ == b.at_; }
    friend bool operator!=(const TypedIterator& a, const TypedIterator& b) { return a.at_ != b.at_; }
    friend bool operator<(const TypedIterator& a, const TypedIterator& b) { return a.at_ < b.at_; }
    friend bool operator>(const TypedIterator& a, const TypedIterator& b) { return a.at_ > b.at_; }
    friend bool operator<=(const TypedIterator& a, const TypedIterator& b) { return a.at_ <= b.at_; }
    friend bool operator>=(const TypedIterator& a, const TypedIterator& b) { return a.at_ >= b.at_; }

private:
    template <typename>
    friend class TypedArray;
    // TypedIterator<T> and TypedIterator<const T> are unrelated classes, so the converting
    // constructor needs this to read the other's at_.
    template <typename>
    friend class TypedIterator;
    // Wraps a raw pointer that does not keep the storage alive: the iterator is valid only while
    // the array still holds that storage.
    explicit TypedIterator(T* at) : at_(at) {}
    T* at_ = nullptr;
};

// Adds no data members to Array: the type check on construction is what lets later access cast
// straight to ElementsImpl<T>. Non-const access detaches and const access does not, so reading
// through a const reference avoids copying shared elements.
template <typename T>
class TypedArray : public Array {
public:
    using iterator = TypedIterator<T>;
    using const_iterator = TypedIterator<const T>;

    // Shares the storage of the source; only the class is checked, and a mismatch throws.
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
    // The temporary is checked before anything is assigned, so a class mismatch throws and leaves
    // this array as it was.
    TypedArray& operator=(const Array& other) { return *this = TypedArray(other); }

    // Writing access detaches first, so other copies keep their values.
    iterator begin() { return iterator(writableData()); }
    // Detaches as well, which does nothing right after begin() because the storage is then
    // unshared. Copying the array between the two calls would make end() move to a clone, and the
    // pair would no longer match.
    iterator end() { return iterator(writableData() + getNumberOfElements()); }
    // Points into the storage as it is, shared or not. A later detaching write moves this array to
    // other storage, so such an iterator does not see the change.
    const_iterator begin() const { return const_iterator(elements()->data()); }
    const_iterator end() const { return const_iterator(elements()->data() + getNumberOfElements()); }
    // Being const, this picks the const begin(), which gives a way to read a non-const array
    // without detaching it.
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // Linear index (column-major), checked.
    typename iterator::reference operator[](std::size_t index) {
        // Checked before begin(), so a bad index throws without first cloning shared storage.
        checkIndex(index);
        return begin()[static_cast<std::ptrdiff_t>(index)];
    }
    // Never detaches. Numeric elements come back as const T&, string elements as a read-only
    // proxy.
    typename const_iterator::reference operator[](std::size_t index) const {
        checkIndex(index);
        return begin()[static_cast<std::ptrdiff_t>(index)];
    }

private:
    friend class ArrayFactory;
    friend struct ::matlabhost::ArrayAccess;
    // Performs no type check; the parameter type already fixes the element class.
    explicit TypedArray(std::shared_ptr<detail::ElementsImpl<T>> impl) : Array(std::move(impl)) {}

    // The pointer must be read after detach(), which may swap impl_ for a clone. That happens when
    // the storage is shared, and also when it is a host's read-only input with a single owner.
    T* writableData() {
        detach();
        return elements()->data();
    }
    // The tag alone is not enough, since other implementations such as OpaqueImpl carry one too.
    // The dynamic_cast confirms that the object really is an ElementsImpl<T>, as elements()
    // assumes, and the null test has to come first.
    void checkType() const {
        if (!impl_ || impl_->type != detail::TypeOf<T>::value ||
            !dynamic_cast<detail::ElementsImpl<T>*>(impl_.get()))
            throw InvalidArrayTypeException("Type of input Array does not match the type for TypedArray<T>");
    }
    // Indexes run from 0 to count - 1, so an empty array rejects every index. A negative int
    // converts to a huge std::size_t and is rejected as well.
    void checkIndex(std::size_t index) const {
        if (index >= getNumberOfElements()) throw IndexOutOfRangeException("Index out of range.");
    }
    // An unchecked cast for speed of access would be wrong for another class, so every public
    // route from an Array goes through checkType first.
    detail::ElementsImpl<T>* elements() const { return static_cast<detail::ElementsImpl<T>*>(impl_.get()); }
};

using StringArray = TypedArray<MATLABString>;
using CharArray = TypedArray<char16_t>;

}  // namespace data
}  // namespace matlab

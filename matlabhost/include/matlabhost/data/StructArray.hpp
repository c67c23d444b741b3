// StructArray: elements that share one ordered list of field names.
#pragma once

#include <algorithm>
#include <type_traits>

#include "matlabhost/data/Array.hpp"

namespace matlab {
namespace data {

// Built from a string only explicitly but converts back implicitly, so an identifier can be passed
// where a field name is expected. Comparison is by exact text, case included.
class MATLABFieldIdentifier {
public:
    explicit MATLABFieldIdentifier(std::string name) : name_(std::move(name)) {}
    operator std::string() const { return name_; }
    bool operator==(const MATLABFieldIdentifier& other) const { return name_ == other.name_; }

private:
    std::string name_;
};

// The field names of a struct array, in the struct's own order.
class FieldNames {
public:
    using const_iterator = std::vector<MATLABFieldIdentifier>::const_iterator;
    explicit FieldNames(std::vector<MATLABFieldIdentifier> names) : names_(std::move(names)) {}
    // Iterators point into this object's own vector. Take begin() and end() from the same
    // FieldNames and keep it alive meanwhile; two calls to getFieldNames() give two unrelated
    // vectors.
    const_iterator begin() const { return names_.begin(); }
    const_iterator end() const { return names_.end(); }

private:
    std::vector<MATLABFieldIdentifier> names_;
};

class StructArray;

// One field of one element: reads as an Array, takes an Array by assignment.
class FieldReference {
public:
    FieldReference& operator=(Array value);
    operator Array() const;

private:
    friend class StructElement;
    // The slot has already been resolved by slotOf, so the element index and field name are known
    // to be valid here.
    FieldReference(StructArray& owner, std::size_t slot) : owner_(owner), slot_(slot) {}
    // A reference, not a copy: the StructArray must outlive this object, and assignment goes
    // through to it.
    StructArray& owner_;
    // Flat position in the struct's values, covering both element and field.
    std::size_t slot_;
};

class StructElement {
public:
    FieldReference operator[](const std::string& field);
    Array operator[](const std::string& field) const;

private:
    friend class StructArray;
    // Made only by StructArray::operator[], after its range check.
    StructElement(StructArray& owner, std::size_t index) : owner_(owner), index_(index) {}
    StructArray& owner_;
    std::size_t index_;
};

class StructArray : public Array {
public:
    StructArray(const Array& other) : Array(other) { checkType(); }
    StructArray(Array&& other) : Array(std::move(other)) { checkType(); }
    // Lets a field reference initialise a nested StructArray. The result is a separate value:
    // writing to it detaches it, so the outer struct changes only when the nested one is assigned
    // back. Types derived from Array are excluded and use the constructors above.
    template <typename Ref, typename = std::enable_if_t<std::is_convertible<Ref, Array>::value &&
                                                        !std::is_base_of<Array, Ref>::value>>
    StructArray(const Ref& reference) : StructArray(static_cast<Array>(reference)) {}
    StructArray(const StructArray&) = default;
    StructArray(StructArray&&) noexcept = default;
    StructArray& operator=(const StructArray&) = default;
    StructArray& operator=(StructArray&&) noexcept = default;

    FieldNames getFieldNames() const {
        std::vector<MATLABFieldIdentifier> names;
        for (const auto& name : structure()->fieldNames) names.emplace_back(name);
        return FieldNames(std::move(names));
    }
    std::size_t getNumberOfFields() const { return structure()->fieldNames.size(); }

    // The index is linear and zero-based. Nothing is detached here; that waits until a field is
    // assigned, so reading through the element copies no storage.
    StructElement operator[](std::size_t index) {
        if (index >= getNumberOfElements()) throw IndexOutOfRangeException("Index out of range.");
        return StructElement(*this, index);
    }

private:
    friend class ArrayFactory;
    friend class FieldReference;
    friend class StructElement;
    // Skips checkType, so the caller must have set the STRUCT tag already.
    explicit StructArray(std::shared_ptr<detail::StructImpl> impl) : Array(std::move(impl)) {}

    void checkType() const {
        if (!impl_ || impl_->type != ArrayType::STRUCT)
            throw InvalidArrayTypeException("Type of input Array does not match the type for StructArray");
    }
    // The unchecked cast relies on checkType having run in the public constructors.
    detail::StructImpl* structure() const { return static_cast<detail::StructImpl*>(impl_.get()); }

    // Values are stored element by element. With three fields, the second field of element 2 is
    // slot 2 * 3 + 1 = 7.
    std::size_t slotOf(std::size_t element, const std::string& field) const {
        const auto& names = structure()->fieldNames;
        auto found = std::find(names.begin(), names.end(), field);
        if (found == names.end()) throw InvalidFieldNameException("Invalid field name: " + field);
        return element * names.size() + static_cast<std::size_t>(found - names.begin());
    }
    // Detaching has to come before the reference is taken, because it may replace impl_ with a
    // clone; a reference taken earlier would write into storage that other copies still see.
    Array& slot(std::size_t index, bool forWriting) {
        if (forWriting) detach();
        return structure()->values[index];
    }
};

// Taking the value by copy also covers storing a struct in its own field: the parameter shares the
// storage, so the owner detaches and the field keeps the earlier contents instead of forming a
// cycle.
inline FieldReference& FieldReference::operator=(Array value) {
    owner_.slot(slot_, true) = std::move(value);
    return *this;
}
// The returned Array shares storage with the field until either is written.
inline FieldReference::operator Array() const { return owner_.slot(slot_, false); }

// The name is looked up at once, so an unknown field throws even when it is about to be assigned:
// assignment never adds a field.
inline FieldReference StructElement::operator[](const std::string& field) {
    return FieldReference(owner_, owner_.slotOf(index_, field));
}
inline Array StructElement::operator[](const std::string& field) const {
    return owner_.slot(owner_.slotOf(index_, field), false);
}

}  // namespace data
}  // namespace matlab

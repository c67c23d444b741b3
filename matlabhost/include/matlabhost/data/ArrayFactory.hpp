// ArrayFactory: makes new arrays. New numeric arrays are zero-filled.
#pragma once

#include <initializer_list>
#include <set>

#include "matlabhost/data/StructArray.hpp"
#include "matlabhost/data/TypedArray.hpp"

namespace matlab {
namespace data {

class ArrayFactory {
public:
    template <typename T>
    TypedArray<T> createArray(ArrayDimensions dims) const {
        return TypedArray<T>(std::make_shared<detail::ElementsImpl<T>>(detail::normalised(std::move(dims))));
    }

    template <typename T, typename Iterator>
    TypedArray<T> createArray(ArrayDimensions dims, Iterator first, Iterator last) const {
        auto array = createArray<T>(std::move(dims));
        auto out = array.begin();
        for (auto end = array.end(); first != last && out != end; ++first, ++out) *out = static_cast<T>(*first);
        return array;
    }

    template <typename T>
    TypedArray<T> createArray(ArrayDimensions dims, std::initializer_list<T> values) const {
        return createArray<T>(std::move(dims), values.begin(), values.end());
    }

    template <typename T, typename = decltype(TypeOf<T>::value)>
    TypedArray<T> createScalar(const T& value) const {
        auto array = createArray<T>({1, 1});
        *array.begin() = value;
        return array;
    }

    StringArray createScalar(const String& text) const { return createScalar<MATLABString>(MATLABString(text)); }
    StringArray createScalar(const std::string& ascii) const { return createScalar(String(ascii.begin(), ascii.end())); }
    StringArray createScalar(const char* ascii) const { return createScalar(std::string(ascii)); }

    CharArray createCharArray(const std::string& ascii) const {
        return createArray<char16_t>({1, ascii.size()}, ascii.begin(), ascii.end());
    }

    StructArray createStructArray(ArrayDimensions dims, std::vector<std::string> fieldNames) const {
        std::set<std::string> unique(fieldNames.begin(), fieldNames.end());
        if (unique.size() != fieldNames.size()) throw InvalidFieldNameException("Duplicate field name.");
        auto impl = std::make_shared<detail::StructImpl>();
        impl->type = ArrayType::STRUCT;
        impl->dims = detail::normalised(std::move(dims));
        impl->values.resize(detail::elementCount(impl->dims) * fieldNames.size(), createArray<double>({0, 0}));
        impl->fieldNames = std::move(fieldNames);
        return StructArray(std::move(impl));
    }
};

}  // namespace data
}  // namespace matlab

// ArrayFactory: makes new arrays. New numeric arrays are zero-filled.
#pragma once

#include <initializer_list>
#include <set>

#include "matlabhost/data/StructArray.hpp"
#include "matlabhost/data/TypedArray.hpp"

namespace matlab {
namespace data {

// Each create method follows one pattern: it builds an implementation object, fills it, and passes
// it to a private array constructor that checks nothing. The type tag and dimensions must
// therefore be right before that last step.
class ArrayFactory {
public:
    // Dimensions are normalised first: {5} becomes 5-by-1 and {} becomes 0-by-0. String elements
    // start out missing rather than as empty text.
    template <typename T>
    TypedArray<T> createArray(ArrayDimensions dims) const {
        return TypedArray<T>(std::make_shared<detail::ElementsImpl<T>>(detail::normalised(std::move(dims)), true));
    }

    // Values land in column-major order and the shorter side decides when to stop. For {2, 3} and
    // four values, the first two columns are filled and the third stays zero; a seventh value
    // would be ignored.
    template <typename T, typename Iterator>
    TypedArray<T> createArray(ArrayDimensions dims, Iterator first, Iterator last) const {
        // Zero-filling matters here, because a short range leaves the tail untouched.
        auto impl = std::make_shared<detail::ElementsImpl<T>>(detail::normalised(std::move(dims)), true);
        T* out = impl->data();
        for (T* end = out + impl->count; first != last && out != end; ++first, ++out) *out = static_cast<T>(*first);
        return TypedArray<T>(std::move(impl));
    }

    template <typename T>
    TypedArray<T> createArray(ArrayDimensions dims, std::initializer_list<T> values) const {
        return createArray<T>(std::move(dims), values.begin(), values.end());
    }

    // The defaulted template argument removes this overload for types without a TypeOf entry. A
    // literal such as "abc" then converts to std::string and reaches the overload below, instead
    // of matching here as a char array.
    template <typename T, typename = decltype(detail::TypeOf<T>::value)>
    TypedArray<T> createScalar(const T& value) const {
        // The element may start uninitialised, since the next line writes it.
        auto impl = std::make_shared<detail::ElementsImpl<T>>(ArrayDimensions{1, 1}, false);
        *impl->data() = value;
        return TypedArray<T>(std::move(impl));
    }

    // Empty text gives a present element of length zero, not a missing one.
    StringArray createScalar(const String& text) const { return createScalar<MATLABString>(MATLABString(String(text))); }
    StringArray createScalar(const std::string& ascii) const {
        // Where char is signed, a byte such as 0xC3 reads as -61 and would pass a plain comparison
        // with 127; the cast makes it 195.
        for (char c : ascii)
            if (static_cast<unsigned char>(c) > 127)
                throw NonAsciiCharInInputDataException("Input data can only contain ASCII characters.");
        return createScalar(String(ascii.begin(), ascii.end()));
    }

    CharArray createCharArray(const std::string& ascii) const {
        for (char c : ascii)
            if (static_cast<unsigned char>(c) > 127)
                throw NonAsciiCharInInputDataException("Input data can only contain ASCII characters.");
        // The result is a row, so empty text gives 1-by-0 rather than 0-by-0.
        return createArray<char16_t>({1, ascii.size()}, ascii.begin(), ascii.end());
    }

    StructArray createStructArray(ArrayDimensions dims, std::vector<std::string> fieldNames) const {
        // The set collapses repeats: {"a", "b", "a"} leaves two names against three, so the sizes
        // differ and the call throws.
        std::set<std::string> unique(fieldNames.begin(), fieldNames.end());
        if (unique.size() != fieldNames.size()) throw InvalidFieldNameException("Duplicate field name.");
        auto impl = std::make_shared<detail::StructImpl>();
        impl->type = ArrayType::STRUCT;
        impl->dims = detail::normalised(std::move(dims));
        // A 2-by-3 array with two fields gets 6 * 2 = 12 slots, all sharing one 0-by-0 double
        // until they are replaced. This must run before fieldNames is moved from below.
        impl->values.resize(detail::elementCount(impl->dims) * fieldNames.size(), createArray<double>({0, 0}));
        impl->fieldNames = std::move(fieldNames);
        return StructArray(std::move(impl));
    }
};

}  // namespace data
}  // namespace matlab

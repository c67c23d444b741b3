// Array classes and the exceptions of the data interface, as the modules see them.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "matlabhost/data/String.hpp"

namespace matlab {
namespace data {

// The tag is stored with each array's data and compared when an Array is turned into a TypedArray
// or StructArray. Only the element types listed under TypeOf have a C++ counterpart; STRUCT is set
// by the factory, and an Array without data reports UNKNOWN.
enum class ArrayType {
    LOGICAL,
    CHAR,
    MATLAB_STRING,
    DOUBLE,
    SINGLE,
    INT8,
    UINT8,
    INT16,
    UINT16,
    INT32,
    UINT32,
    INT64,
    UINT64,
    COMPLEX_DOUBLE,
    COMPLEX_SINGLE,
    CELL,
    STRUCT,
    OBJECT,
    VALUE_OBJECT,
    HANDLE_OBJECT_REF,
    ENUM,
    SPARSE_LOGICAL,
    SPARSE_DOUBLE,
    SPARSE_COMPLEX_DOUBLE,
    UNKNOWN
};

using ArrayDimensions = std::vector<std::size_t>;

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    // The pointer refers to this object's own string, so it must not be kept after the exception
    // is gone.
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Thrown when an Array is converted to a TypedArray or StructArray of another class, or holds no
// data at all.
class InvalidArrayTypeException : public Exception {
public:
    using Exception::Exception;
};

// Covers both a repeated name when a struct array is created and an unknown name when a field is
// looked up.
class InvalidFieldNameException : public Exception {
public:
    using Exception::Exception;
};

// Raised by the checked operator[] of typed and struct arrays; iterators do no such check.
class IndexOutOfRangeException : public Exception {
public:
    using Exception::Exception;
};

// Raised before any array is made when a byte of the text is above 127.
class NonAsciiCharInInputDataException : public Exception {
public:
    using Exception::Exception;
};

class InvalidDimensionsInStructArrayException : public Exception {
public:
    using Exception::Exception;
};

namespace detail {
// Which ArrayType a C++ element type stands for.
template <typename T>
struct TypeOf;
// TypeOf itself is only declared, so an element type without a line below has no value member.
// Naming a TypedArray operation that needs it fails to compile, and createScalar drops its
// template overload.
#define MATLABHOST_TYPE_OF(cxx, tag) \
    template <>                      \
    struct TypeOf<cxx> {             \
        static constexpr ArrayType value = ArrayType::tag; \
    };
// Plain char has no entry: character data is held as char16_t, and narrow text has to be widened
// first.
MATLABHOST_TYPE_OF(bool, LOGICAL)
MATLABHOST_TYPE_OF(char16_t, CHAR)
MATLABHOST_TYPE_OF(MATLABString, MATLAB_STRING)
MATLABHOST_TYPE_OF(double, DOUBLE)
MATLABHOST_TYPE_OF(float, SINGLE)
MATLABHOST_TYPE_OF(std::int8_t, INT8)
MATLABHOST_TYPE_OF(std::uint8_t, UINT8)
MATLABHOST_TYPE_OF(std::int16_t, INT16)
MATLABHOST_TYPE_OF(std::uint16_t, UINT16)
MATLABHOST_TYPE_OF(std::int32_t, INT32)
MATLABHOST_TYPE_OF(std::uint32_t, UINT32)
MATLABHOST_TYPE_OF(std::int64_t, INT64)
MATLABHOST_TYPE_OF(std::uint64_t, UINT64)
#undef MATLABHOST_TYPE_OF
}  // namespace detail

}  // namespace data
}  // namespace matlab

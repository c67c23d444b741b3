// Argument conversions the modules need, written on the documented data interface only
// (the platform itself converts neither between numeric classes nor UTF-16 to ASCII).
// Each helper checks before it converts, so a bad argument fails before any side effect.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>

#include "MatlabDataArray.hpp"
#include "mexutil/CallArguments.hpp"
#include "mexutil/ErrorReporter.hpp"

namespace mexutil {

// Human name of an array's class, for messages.
inline std::string className(matlab::data::ArrayType type) {
    using T = matlab::data::ArrayType;
    switch (type) {
        case T::LOGICAL: return "logical";
        case T::CHAR: return "char";
        case T::MATLAB_STRING: return "string";
        case T::DOUBLE: return "double";
        case T::SINGLE: return "single";
        case T::INT8: return "int8";
        case T::UINT8: return "uint8";
        case T::INT16: return "int16";
        case T::UINT16: return "uint16";
        case T::INT32: return "int32";
        case T::UINT32: return "uint32";
        case T::INT64: return "int64";
        case T::UINT64: return "uint64";
        case T::CELL: return "cell";
        case T::STRUCT: return "struct";
        case T::COMPLEX_DOUBLE:
        case T::COMPLEX_SINGLE: return "complex";
        case T::SPARSE_LOGICAL:
        case T::SPARSE_DOUBLE:
        case T::SPARSE_COMPLEX_DOUBLE: return "sparse";
        default: return "unsupported";
    }
}

// The class name with its article, as a message reads it: "an int16", "a uint16", "a double".
inline std::string classWithArticle(matlab::data::ArrayType type) {
    const std::string name = className(type);
    const bool vowelSound = name == "unsupported" || name.find_first_of("aeio") == 0;
    return (vowelSound ? "an " : "a ") + name;
}

namespace detail {
template <typename T>
double firstAsDouble(const matlab::data::Array& array) {
    const matlab::data::TypedArray<T> typed(array);
    return static_cast<double>(*typed.begin());
}
}  // namespace detail

// Element 0 of a real numeric array as a whole number within int32. NaN, Inf, 2.5 and
// 1e10 are errors, so no stray value can ever turn into a command.
inline std::int32_t int32Element0(const ErrorReporter& errors, const matlab::data::Array& array,
                                  const std::string& what) {
    using T = matlab::data::ArrayType;
    const std::string expected = what + " must be a whole number from -2147483648 to 2147483647";
    if (array.getNumberOfElements() == 0)
        errors.raise("badArgument", expected + ", but an empty " + className(array.getType()) + " array was given");
    double value = 0;
    switch (array.getType()) {
        case T::DOUBLE: value = detail::firstAsDouble<double>(array); break;
        case T::SINGLE: value = detail::firstAsDouble<float>(array); break;
        case T::INT8: value = detail::firstAsDouble<std::int8_t>(array); break;
        case T::UINT8: value = detail::firstAsDouble<std::uint8_t>(array); break;
        case T::INT16: value = detail::firstAsDouble<std::int16_t>(array); break;
        case T::UINT16: value = detail::firstAsDouble<std::uint16_t>(array); break;
        case T::INT32: value = detail::firstAsDouble<std::int32_t>(array); break;
        case T::UINT32: value = detail::firstAsDouble<std::uint32_t>(array); break;
        case T::INT64: {
            const matlab::data::TypedArray<std::int64_t> typed(array);
            const std::int64_t v = *typed.begin();
            if (v < INT32_MIN || v > INT32_MAX) errors.raise("badArgument", expected + ", got " + std::to_string(v));
            return static_cast<std::int32_t>(v);
        }
        case T::UINT64: {
            const matlab::data::TypedArray<std::uint64_t> typed(array);
            const std::uint64_t v = *typed.begin();
            if (v > static_cast<std::uint64_t>(INT32_MAX))
                errors.raise("badArgument", expected + ", got " + std::to_string(v));
            return static_cast<std::int32_t>(v);
        }
        default: errors.raise("badArgument", expected + ", but " + classWithArticle(array.getType()) + " array was given");
    }
    if (!std::isfinite(value) || value != std::floor(value) || value < INT32_MIN || value > INT32_MAX) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", value);
        errors.raise("badArgument", expected + ", got " + text);
    }
    return static_cast<std::int32_t>(value);
}

// Element 0 of a string array as 7-bit ASCII text.
inline std::string asciiStringElement0(const ErrorReporter& errors, const matlab::data::Array& array,
                                       const std::string& what) {
    if (array.getType() != matlab::data::ArrayType::MATLAB_STRING)
        errors.raise("badArgument", what + " must be a string (\"...\"), but " + classWithArticle(array.getType()) +
                                        " array was given");
    const matlab::data::StringArray strings(array);
    if (strings.getNumberOfElements() == 0)
        errors.raise("badArgument", what + " must be a string, but it holds no text");
    const matlab::data::MATLABString element = strings[0];
    if (!element.has_value()) errors.raise("badArgument", what + " must be a string, but it holds no text");
    const matlab::data::String text16 = element;
    std::string text;
    for (char16_t c : text16) {
        if (c == 0 || c > 127) errors.raise("nonAscii", what + " must be plain ASCII text");
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// SET_LISTENING_ADDR's address text (both builds of pulsetap): ASCII and not empty, since an
// empty address would only fail at the next START, far from the call that set it.
inline std::string listeningAddressText(const ErrorReporter& errors, const matlab::data::Array& array) {
    std::string text = asciiStringElement0(errors, array, "SET_LISTENING_ADDR's address");
    if (text.empty()) errors.raise("badArgument", "SET_LISTENING_ADDR needs an address, but the text is empty");
    return text;
}

// A request made while nothing acquires returns nothing; a caller that asked for outputs is
// told why (`<module>:notStarted`), one that asked for none gets the plain return. `how`
// names the call that starts acquisition, e.g. "pulsetap(1)".
inline void requestWhileStopped(const ErrorReporter& errors, const Outputs& outputs, const std::string& request,
                                const std::string& how) {
    if (outputs.empty()) return;
    errors.raise("notStarted", request + " returns nothing before START (or after STOP): start the acquisition "
                                         "first with " + how);
}

// Input of one class with at least `needed` elements, checked before anything is taken.
inline void requireArray(const ErrorReporter& errors, const matlab::data::Array& array,
                         matlab::data::ArrayType type, std::size_t needed, const std::string& command) {
    if (array.getType() != type)
        errors.raise("badArgument", command + " needs " + classWithArticle(type) + " array as its second argument, but " +
                                        classWithArticle(array.getType()) + " array was given");
    if (array.getNumberOfElements() < needed)
        errors.raise("arrayTooSmall", command + " needs an array of at least " + std::to_string(needed) +
                                          " elements, but the one given has " +
                                          std::to_string(array.getNumberOfElements()));
}

}  // namespace mexutil

// Argument conversions the modules need, written on the documented data interface only
// (the platform itself converts neither between numeric classes nor UTF-16 to ASCII).
// Each helper checks before it converts, so a bad argument fails before any side effect.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>

#include "MatlabDataArray.hpp"
#include "base/QuotedText.hpp"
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

// The one place a value the caller gave is quoted in a message (src/base/QuotedText.hpp):
// in double quotes, printable ASCII as it is and anything else as '?', cut after its first
// 40 characters with its length said.
using corvid::base::quotedValue;

// What the caller gave, as a message names it: "a double array", "an empty int16 array", or
// text with its value. Octave has no string class and hands a char row over as a string, so
// a string is named as either.
inline std::string givenArray(const matlab::data::Array& array) {
    using T = matlab::data::ArrayType;
    const T type = array.getType();
    if (type == T::CHAR && array.getNumberOfElements() > 0) {
        const matlab::data::CharArray chars(array);
        return "the text " + quotedValue(chars) + " (char)";
    }
    if (type == T::MATLAB_STRING && array.getNumberOfElements() == 1) {
        const matlab::data::StringArray strings(array);
        const matlab::data::MATLABString element = strings[0];
        if (element.has_value()) {
            const matlab::data::String text = element;
            return "the text " + quotedValue(text) + " (char or string)";
        }
    }
    if (array.getNumberOfElements() == 0) return "an empty " + className(type) + " array";
    return classWithArticle(type) + " array";
}

namespace detail {
template <typename T>
double firstAsDouble(const matlab::data::Array& array) {
    const matlab::data::TypedArray<T> typed(array);
    return static_cast<double>(*typed.begin());
}
}  // namespace detail

// Element 0 of a real numeric array as a whole number from `lowest` to `highest`, or the
// error `rule`, ", but <what was given> was given" / ", got <value>". NaN, Inf and 2.5 are
// errors, so no stray value can ever turn into a command or a port.
inline std::int32_t wholeNumberElement0(const ErrorReporter& errors, const matlab::data::Array& array,
                                        const std::string& rule, std::int32_t lowest, std::int32_t highest) {
    using T = matlab::data::ArrayType;
    const auto wrongClass = [&] { errors.raise("badArgument", rule + ", but " + givenArray(array) + " was given"); };
    if (array.getNumberOfElements() == 0) wrongClass();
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
            if (v < lowest || v > highest) errors.raise("badArgument", rule + ", got " + std::to_string(v));
            return static_cast<std::int32_t>(v);
        }
        case T::UINT64: {
            const matlab::data::TypedArray<std::uint64_t> typed(array);
            const std::uint64_t v = *typed.begin();
            if (highest < 0 || v > static_cast<std::uint64_t>(highest) || (lowest > 0 && v < std::uint64_t(lowest)))
                errors.raise("badArgument", rule + ", got " + std::to_string(v));
            return static_cast<std::int32_t>(v);
        }
        default: wrongClass();
    }
    if (!std::isfinite(value) || value != std::floor(value) || value < lowest || value > highest) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", value);
        errors.raise("badArgument", rule + ", got " + text);
    }
    return static_cast<std::int32_t>(value);
}

// Element 0 of a real numeric array as a whole number within int32 (a command code).
inline std::int32_t int32Element0(const ErrorReporter& errors, const matlab::data::Array& array,
                                  const std::string& what) {
    return wholeNumberElement0(errors, array, what + " must be a whole number from -2147483648 to 2147483647",
                               INT32_MIN, INT32_MAX);
}

// A UDP port to listen on: 1 to 65535 (the socket takes 16 bits, and nothing can be sent to
// port 0). Ports below 1024 are checked at START, where the bind says whether this process
// may have them.
inline std::int32_t portElement0(const ErrorReporter& errors, const matlab::data::Array& array,
                                 const std::string& what) {
    return wholeNumberElement0(errors, array, what + " must be a whole number from 1 to 65535", 1, 65535);
}

// Element 0 of a string array as 7-bit ASCII text.
inline std::string asciiStringElement0(const ErrorReporter& errors, const matlab::data::Array& array,
                                       const std::string& what) {
    if (array.getType() != matlab::data::ArrayType::MATLAB_STRING)
        errors.raise("badArgument", what + " must be text (a string \"...\"; in Octave also a char row '...'), but " +
                                        givenArray(array) + " was given");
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
                                        givenArray(array) + " was given");
    if (array.getNumberOfElements() < needed)
        errors.raise("arrayTooSmall", command + " needs an array of at least " + std::to_string(needed) +
                                          " elements, but the one given has " +
                                          std::to_string(array.getNumberOfElements()));
}

// What a command needs of its call, stated once at its top and checked in one order before
// the command reads any state or takes anything: the input count, the class and least size
// of the array in input 1, then the output count. A command that answers nothing while it
// does not acquire says so before this (its state is all that answer needs).
//
//     mexutil::CallNeeds("GET_UAS_CIP").array(md::ArrayType::INT16, cipSamples).outputs(6)
//         .check(errors, inputs, outputs);
class CallNeeds {
public:
    explicit CallNeeds(const char* command) : command_(command) {}
    // Inputs read, the command code counted.
    CallNeeds& inputs(std::size_t count) {
        inputs_ = count;
        return *this;
    }
    // Outputs always set.
    CallNeeds& outputs(std::size_t count) {
        outputs_ = count;
        return *this;
    }
    // Input 1 is an array of `type` with at least `elements` elements.
    CallNeeds& array(matlab::data::ArrayType type, std::size_t elements) {
        arrayType_ = type;
        least_ = elements;
        structWhat_ = nullptr;
        return bringsArray();
    }
    // Input 1 is a struct with at least `fields` fields and one element; `what` names it
    // in the message for another class.
    CallNeeds& structure(std::size_t fields, const char* what) {
        arrayType_ = matlab::data::ArrayType::STRUCT;
        least_ = fields;
        structWhat_ = what;
        return bringsArray();
    }

    void check(const ErrorReporter& errors, const Inputs& inputs, const Outputs& outputs) const {
        check(errors, inputs);
        outputs.require(outputs_);
    }
    // For a command that sets no output: the inputs alone.
    void check(const ErrorReporter& errors, const Inputs& inputs) const {
        inputs.require(inputs_);
        if (!hasArray_) return;
        if (structWhat_)
            requireStruct(errors, inputs[1]);
        else
            requireArray(errors, inputs[1], arrayType_, least_, command_);
    }

private:
    CallNeeds& bringsArray() {
        hasArray_ = true;
        if (inputs_ < 2) inputs_ = 2;
        return *this;
    }
    void requireStruct(const ErrorReporter& errors, const matlab::data::Array& given) const {
        const std::string command = command_;
        if (given.getType() != matlab::data::ArrayType::STRUCT)
            errors.raise("wrongClass", command + " needs " + structWhat_ + " as its second input, but " +
                                           givenArray(given) + " was given");
        const matlab::data::StructArray record(given);
        if (record.getNumberOfFields() < least_)
            errors.raise("tooFewFields", command + " needs a struct with at least " + std::to_string(least_) +
                                             " fields (filled by position), but the one given has " +
                                             std::to_string(record.getNumberOfFields()));
        if (record.getNumberOfElements() == 0)
            errors.raise("emptyStruct",
                         command + " needs a struct with at least one element, but the one given is empty");
    }

    const char* command_;
    std::size_t inputs_ = 1;
    std::size_t outputs_ = 0;
    bool hasArray_ = false;
    matlab::data::ArrayType arrayType_ = matlab::data::ArrayType::DOUBLE;
    std::size_t least_ = 0;
    const char* structWhat_ = nullptr;
};

// The caller's array written as one run of contiguous elements, through &*begin(): true of
// MATLAB's numeric arrays, but the documentation promises only the iterator
// (docs/matlab-build.md gives the documented alternative). Every sample request writes
// through this one place.
template <typename T>
T* contiguousElements(matlab::data::TypedArray<T>& array) {
    return &*array.begin();
}

}  // namespace mexutil

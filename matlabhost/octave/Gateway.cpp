// Octave host: converts Octave values to our data interface and back, and owns the
// module's one MexFunction from the first call until `clear` or exit (mexAtExit).
#include "matlabhost/octave/Gateway.hpp"

#include <boost/system/system_error.hpp>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mex.h"
#include "matlabhost/ArrayAccess.hpp"

namespace matlabhost {
namespace octave {
namespace {

namespace md = matlab::data;

matlab::mex::Function* moduleObject = nullptr;

void destroyModule() {
    matlab::mex::Function* module = moduleObject;
    moduleObject = nullptr;
    try {
        delete module;
    } catch (const std::exception& e) {
        std::cerr << mexFunctionName() << ": error while unloading: " << e.what() << std::endl;
    }
}

std::string moduleName() { return mexFunctionName(); }

// Raised for an argument of a class this host does not model.
struct UnsupportedArgument : std::runtime_error {
    using std::runtime_error::runtime_error;
};

md::ArrayDimensions dimensionsOf(const mxArray* value) {
    const mwSize count = mxGetNumberOfDimensions(value);
    const mwSize* dims = mxGetDimensions(value);
    return md::ArrayDimensions(dims, dims + count);
}

std::u16string utf16FromUtf8(const std::string& bytes) {
    std::u16string out;
    for (std::size_t i = 0; i < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        char32_t cp = c;
        std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 0;
        if (c >= 0x80 && extra == 0) {  // not UTF-8: keep the byte as a Latin-1 character
            out.push_back(c);
            ++i;
            continue;
        }
        cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k <= extra && i + k < bytes.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        i += extra + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string utf8FromUtf16(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size()) cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

template <typename T>
md::Array copyElementsIn(const mxArray* value) {
    md::ArrayFactory factory;
    auto array = factory.createArray<T>(dimensionsOf(value));
    const std::size_t count = mxGetNumberOfElements(value);
    if (count > 0) std::memcpy(&*array.begin(), mxGetData(value), count * sizeof(T));
    return array;
}

const char* unmodelledClass(const mxArray* value) {
    if (mxIsSparse(value)) return "a sparse array";
    if (mxIsComplex(value)) return "a complex array";
    if (mxIsCell(value)) return "a cell array";
    if (mxIsFunctionHandle(value)) return "a function handle";
    if (mxIsChar(value) && mxGetM(value) > 1) return "a char matrix";
    return nullptr;
}

md::Array fromOctave(const mxArray* value, const std::string& where, bool nested) {
    if (const char* what = unmodelledClass(value)) {
        if (!nested)
            throw UnsupportedArgument(where + " is " + what +
                                      "; this module takes numeric and logical arrays, text and structs");
        // Inside a struct, hand it back as it came.
        return ArrayAccess::opaque(mxIsCell(value) ? md::ArrayType::CELL : md::ArrayType::UNKNOWN, dimensionsOf(value),
                                   std::shared_ptr<void>(mxDuplicateArray(value), [](void* p) {
                                       mxDestroyArray(static_cast<mxArray*>(p));
                                   }));
    }
    if (mxIsChar(value)) {
        // Octave has no string class: a char row stands for a one-element string array.
        char* bytes = mxArrayToString(value);
        std::string text = bytes ? bytes : "";
        mxFree(bytes);
        return md::ArrayFactory().createScalar(utf16FromUtf8(text));
    }
    if (mxIsStruct(value)) {
        const int fieldCount = mxGetNumberOfFields(value);
        std::vector<std::string> names;
        for (int f = 0; f < fieldCount; ++f) names.emplace_back(mxGetFieldNameByNumber(value, f));
        md::StructArray array = md::ArrayFactory().createStructArray(dimensionsOf(value), names);
        const std::size_t count = mxGetNumberOfElements(value);
        for (std::size_t e = 0; e < count; ++e)
            for (int f = 0; f < fieldCount; ++f) {
                const mxArray* field = mxGetFieldByNumber(value, e, f);
                array[e][names[f]] = field ? fromOctave(field, where + " field " + names[f], true)
                                           : md::Array(md::ArrayFactory().createArray<double>({0, 0}));
            }
        return array;
    }
    if (mxIsLogical(value)) return copyElementsIn<bool>(value);
    switch (mxGetClassID(value)) {
        case mxDOUBLE_CLASS: return copyElementsIn<double>(value);
        case mxSINGLE_CLASS: return copyElementsIn<float>(value);
        case mxINT8_CLASS: return copyElementsIn<std::int8_t>(value);
        case mxUINT8_CLASS: return copyElementsIn<std::uint8_t>(value);
        case mxINT16_CLASS: return copyElementsIn<std::int16_t>(value);
        case mxUINT16_CLASS: return copyElementsIn<std::uint16_t>(value);
        case mxINT32_CLASS: return copyElementsIn<std::int32_t>(value);
        case mxUINT32_CLASS: return copyElementsIn<std::uint32_t>(value);
        case mxINT64_CLASS: return copyElementsIn<std::int64_t>(value);
        case mxUINT64_CLASS: return copyElementsIn<std::uint64_t>(value);
        default: break;
    }
    if (nested)
        return ArrayAccess::opaque(md::ArrayType::UNKNOWN, dimensionsOf(value),
                                   std::shared_ptr<void>(mxDuplicateArray(value), [](void* p) {
                                       mxDestroyArray(static_cast<mxArray*>(p));
                                   }));
    throw UnsupportedArgument(where + " is of class " + mxGetClassName(value) +
                              ", which this module does not take");
}

template <typename T>
mxArray* copyElementsOut(const md::Array& array, mxClassID classId) {
    const md::TypedArray<T> typed(array);
    const md::ArrayDimensions dims = array.getDimensions();
    std::vector<mwSize> mxDims(dims.begin(), dims.end());
    mxArray* out = mxCreateNumericArray(mxDims.size(), mxDims.data(), classId, mxREAL);
    if (typed.getNumberOfElements() > 0)
        std::memcpy(mxGetData(out), &*typed.begin(), typed.getNumberOfElements() * sizeof(T));
    return out;
}

mxArray* toOctave(const md::Array& array) {
    using T = md::ArrayType;
    if (void* handle = ArrayAccess::opaqueHandle(array)) return mxDuplicateArray(static_cast<mxArray*>(handle));
    const md::ArrayDimensions dims = array.getDimensions();
    std::vector<mwSize> mxDims(dims.begin(), dims.end());
    switch (array.getType()) {
        case T::DOUBLE: return copyElementsOut<double>(array, mxDOUBLE_CLASS);
        case T::SINGLE: return copyElementsOut<float>(array, mxSINGLE_CLASS);
        case T::INT8: return copyElementsOut<std::int8_t>(array, mxINT8_CLASS);
        case T::UINT8: return copyElementsOut<std::uint8_t>(array, mxUINT8_CLASS);
        case T::INT16: return copyElementsOut<std::int16_t>(array, mxINT16_CLASS);
        case T::UINT16: return copyElementsOut<std::uint16_t>(array, mxUINT16_CLASS);
        case T::INT32: return copyElementsOut<std::int32_t>(array, mxINT32_CLASS);
        case T::UINT32: return copyElementsOut<std::uint32_t>(array, mxUINT32_CLASS);
        case T::INT64: return copyElementsOut<std::int64_t>(array, mxINT64_CLASS);
        case T::UINT64: return copyElementsOut<std::uint64_t>(array, mxUINT64_CLASS);
        case T::LOGICAL: {
            const md::TypedArray<bool> typed(array);
            mxArray* out = mxCreateLogicalArray(mxDims.size(), mxDims.data());
            std::copy(typed.begin(), typed.end(), mxGetLogicals(out));
            return out;
        }
        case T::CHAR: {
            const md::CharArray chars(array);
            return mxCreateString(utf8FromUtf16(std::u16string(chars.begin(), chars.end())).c_str());
        }
        case T::MATLAB_STRING: {
            const md::StringArray strings(array);
            auto text = [](const md::MATLABString& s) { return s ? utf8FromUtf16(*s) : std::string(); };
            if (strings.getNumberOfElements() == 1) return mxCreateString(text(*strings.begin()).c_str());
            mxArray* cell = mxCreateCellArray(mxDims.size(), mxDims.data());
            std::size_t i = 0;
            for (const auto& s : strings) mxSetCell(cell, i++, mxCreateString(text(s).c_str()));
            return cell;
        }
        case T::STRUCT: {
            md::StructArray structs(array);
            std::vector<std::string> names;
            for (const auto& name : structs.getFieldNames()) names.push_back(name);
            std::vector<const char*> cnames;
            for (const auto& name : names) cnames.push_back(name.c_str());
            mxArray* out = mxCreateStructArray(mxDims.size(), mxDims.data(), static_cast<int>(cnames.size()),
                                               cnames.data());
            for (std::size_t e = 0; e < structs.getNumberOfElements(); ++e)
                for (std::size_t f = 0; f < names.size(); ++f) {
                    const md::Array field = structs[e][names[f]];
                    mxSetFieldByNumber(out, e, static_cast<int>(f), toOctave(field));
                }
            return out;
        }
        default: throw std::runtime_error("an output of a class this host cannot return");
    }
}

// Octave itself puts "<module>: " before the message of an error raised from a module.
void fail(CallFailure& failure, const std::string& reason, const std::string& id, const std::string& text) {
    std::string message = text;
    const std::string prefix = moduleName() + ": ";
    if (message.compare(0, prefix.size(), prefix) == 0) message.erase(0, prefix.size());
    std::string identifier = id.empty() ? moduleName() + ":" + reason : id;
    std::snprintf(failure.identifier, sizeof failure.identifier, "%s", identifier.c_str());
    std::snprintf(failure.message, sizeof failure.message, "%s", message.c_str());
}

}  // namespace

bool gatewayCall(ModuleCreator create, int nlhs, void* plhs[], int nrhs, const void* prhs[], CallFailure& failure) {
    try {
        if (!moduleObject) {
            moduleObject = create();
            mexAtExit(&destroyModule);
        }
        std::vector<md::Array> inputs;
        inputs.reserve(nrhs);
        for (int i = 0; i < nrhs; ++i)
            inputs.push_back(fromOctave(static_cast<const mxArray*>(prhs[i]), "argument " + std::to_string(i + 1), false));
        std::vector<md::Array> outputs(nlhs > 0 ? nlhs : 1);
        (*moduleObject)(matlab::mex::ArgumentList(outputs.data(), outputs.data() + outputs.size()),
                        matlab::mex::ArgumentList(inputs.data(), inputs.data() + inputs.size()));
        std::cout.flush();
        std::cerr.flush();
        for (std::size_t i = 0; i < outputs.size(); ++i)
            if (ArrayAccess::isSet(outputs[i])) plhs[i] = toOctave(outputs[i]);
        return true;
    } catch (const matlab::engine::MATLABException& e) {
        fail(failure, "error", e.getMessageID(), e.getMessageText());
    } catch (const UnsupportedArgument& e) {
        fail(failure, "unsupportedClass", "", e.what());
    } catch (const matlab::data::InvalidArrayTypeException& e) {
        fail(failure, "wrongClass", "", std::string("an argument is of the wrong class: ") + e.what());
    } catch (const std::out_of_range& e) {
        fail(failure, "argumentIndex", "", e.what());
    } catch (const boost::system::system_error& e) {
        fail(failure, "network", "", e.what());
    } catch (const std::exception& e) {
        fail(failure, "failed", "", e.what());
    } catch (...) {
        fail(failure, "failed", "", "unknown error");
    }
    std::cout.flush();
    std::cerr.flush();
    return false;
}

}  // namespace octave
}  // namespace matlabhost

// Octave host: converts Octave values to our data interface and back, and owns the
// module's one MexFunction from the first call until `clear` or exit (mexAtExit).
#include "matlabhost/octave/Gateway.hpp"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Octave's own mxArray class (mex.h declares it opaque) and its value types.
#include <octave/oct.h>
#include <octave/quit.h>

#include "mxarray.h"
#include "mexproto.h"
#include "matlabhost/ArrayAccess.hpp"
#include "matlabhost/EngineAccess.hpp"
#include "matlabhost/Interrupt.hpp"
#include "matlabhost/octave/Utf8.hpp"

namespace matlabhost {
namespace octave {
namespace {

namespace md = matlab::data;

matlab::mex::Function* moduleObject = nullptr;

// Octave's pending interrupt (liboctave's quit.h): its SIGINT handler raises the state above
// zero, and the interpreter acts on it (ends the statement) once the call returns.
bool octaveInterruptPending() noexcept { return octave_interrupt_state > 0; }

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

// A warning the module raises through its engine: Octave's own warning, so lastwarn and
// warning('off'|'error', id) work on it. Octave raises a warning made an error as its
// execution_exception; it leaves the module as MATLAB's engine would, a MATLABException.
void showWarning(const std::string& id, const std::string& text) {
    std::cout.flush();
    try {
        mexWarnMsgIdAndTxt(id.c_str(), "%s", text.c_str());
    } catch (const ::octave::execution_exception&) {
        throw matlab::engine::MATLABException(id, text);
    }
}

// Raised for an argument of a class this host does not model.
struct UnsupportedArgument : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Raised for an argument nested deeper than MaxNesting: conversion recurses once per level,
// so the limit bounds the stack a call can take, whatever the caller passes.
struct ArgumentTooDeep : std::runtime_error {
    using std::runtime_error::runtime_error;
};
constexpr int MaxNesting = 64;

// Where a value sits in the argument list ("argument 2 field a field b"), kept as a chain
// of links on the stack and spelled out only for a message, so that a deep or wide argument
// costs no text per level.
struct Place {
    const Place* parent;
    int argument;       // for the root
    const char* field;  // for a field
    std::string text() const {
        if (!parent) return "argument " + std::to_string(argument);
        return parent->text() + " field " + field;
    }
};

md::ArrayDimensions dimensionsOf(const mxArray* value) {
    const mwSize count = mxGetNumberOfDimensions(value);
    const mwSize* dims = mxGetDimensions(value);
    return md::ArrayDimensions(dims, dims + count);
}

// ---- Element storage shared with Octave ----------------------------------------------
//
// Numeric and logical elements live in Octave's own arrays, which count their references:
// - an input is lent to the module as it lies in the caller's array, read-only; a module that
//   writes to it gets a copy first (copy on write, as in MATLAB);
// - a new array (a fresh one, or that copy) is an Octave array of uninitialised elements;
// - an output goes back to Octave as that same array, with no copy and no conversion.
// A module that keeps an array past the call keeps a reference, so no memory of a call
// ever goes stale; an array once returned is read-only to the module (a later write copies).

template <typename T>
struct OctaveArrayOf;
#define MATLABHOST_OCTAVE_ARRAY(cxx, octaveArray, reader)                              \
    template <>                                                                          \
    struct OctaveArrayOf<cxx> {                                                          \
        using type = octaveArray;                                                        \
        static type from(const octave_value& value) { return value.reader(); }          \
    };
MATLABHOST_OCTAVE_ARRAY(double, NDArray, array_value)
MATLABHOST_OCTAVE_ARRAY(float, FloatNDArray, float_array_value)
MATLABHOST_OCTAVE_ARRAY(bool, boolNDArray, bool_array_value)
MATLABHOST_OCTAVE_ARRAY(std::int8_t, int8NDArray, int8_array_value)
MATLABHOST_OCTAVE_ARRAY(std::uint8_t, uint8NDArray, uint8_array_value)
MATLABHOST_OCTAVE_ARRAY(std::int16_t, int16NDArray, int16_array_value)
MATLABHOST_OCTAVE_ARRAY(std::uint16_t, uint16NDArray, uint16_array_value)
MATLABHOST_OCTAVE_ARRAY(std::int32_t, int32NDArray, int32_array_value)
MATLABHOST_OCTAVE_ARRAY(std::uint32_t, uint32NDArray, uint32_array_value)
MATLABHOST_OCTAVE_ARRAY(std::int64_t, int64NDArray, int64_array_value)
MATLABHOST_OCTAVE_ARRAY(std::uint64_t, uint64NDArray, uint64_array_value)
#undef MATLABHOST_OCTAVE_ARRAY

dim_vector dimVector(const md::ArrayDimensions& dims) {
    dim_vector dv;
    dv.resize(static_cast<int>(dims.size() < 2 ? 2 : dims.size()), 1);
    for (std::size_t i = 0; i < dims.size(); ++i) dv(static_cast<int>(i)) = static_cast<octave_idx_type>(dims[i]);
    return dv;
}

template <typename T>
struct OctaveStorage final : md::detail::Storage {
    using OctaveArray = typename OctaveArrayOf<T>::type;
    using Element = typename OctaveArray::element_type;
    static_assert(sizeof(Element) == sizeof(T), "an Octave element has the layout of its C++ type");
    OctaveArray array;

    // Uninitialised elements, in an array Octave takes as its own.
    static std::shared_ptr<md::detail::Storage> fresh(const md::ArrayDimensions& dims) {
        const dim_vector dv = dimVector(dims);
        Element* elements = std::allocator<Element>().allocate(static_cast<std::size_t>(dv.safe_numel()));
        auto storage = std::make_shared<OctaveStorage<T>>();
        storage->array = OctaveArray(Array<Element>(elements, dv));
        storage->data = elements;
        return storage;
    }
    static std::shared_ptr<md::detail::Storage> lent(const octave_value& value) {
        auto storage = std::make_shared<OctaveStorage<T>>();
        storage->array = OctaveArrayOf<T>::from(value);
        storage->data = const_cast<Element*>(storage->array.data());
        storage->writable = false;
        return storage;
    }
};

class OctaveStorageSource final : public md::detail::StorageSource {
public:
    OctaveStorageSource() { md::detail::storageSource() = this; }
    ~OctaveStorageSource() override { md::detail::storageSource() = nullptr; }
    OctaveStorageSource(const OctaveStorageSource&) = delete;
    OctaveStorageSource& operator=(const OctaveStorageSource&) = delete;

    std::shared_ptr<md::detail::Storage> make(md::ArrayType type, const md::ArrayDimensions& dims,
                                              std::size_t) override {
        using T = md::ArrayType;
        switch (type) {
            case T::DOUBLE: return OctaveStorage<double>::fresh(dims);
            case T::SINGLE: return OctaveStorage<float>::fresh(dims);
            case T::LOGICAL: return OctaveStorage<bool>::fresh(dims);
            case T::INT8: return OctaveStorage<std::int8_t>::fresh(dims);
            case T::UINT8: return OctaveStorage<std::uint8_t>::fresh(dims);
            case T::INT16: return OctaveStorage<std::int16_t>::fresh(dims);
            case T::UINT16: return OctaveStorage<std::uint16_t>::fresh(dims);
            case T::INT32: return OctaveStorage<std::int32_t>::fresh(dims);
            case T::UINT32: return OctaveStorage<std::uint32_t>::fresh(dims);
            case T::INT64: return OctaveStorage<std::int64_t>::fresh(dims);
            case T::UINT64: return OctaveStorage<std::uint64_t>::fresh(dims);
            default: return nullptr;
        }
    }
};

// Outputs go to Octave as mxArrays that wrap an Octave value (no copy). Octave reads the
// value out of plhs after the module's call has returned and frees only the mxArrays it
// made itself (those of mxCreate*, until its call of the module ends). So each call makes one
// such array, a cell, and puts every wrapper it returns into it: when Octave frees the cell at
// the end of the call, the wrappers and their references go with it, and an output the
// caller clears is freed at once, not at the next call.
class ReturnedWrappers {
public:
    explicit ReturnedWrappers(std::size_t count)
        : holder_(count ? mxCreateCellMatrix(1, static_cast<mwSize>(count)) : nullptr) {}
    void keep(mxArray* wrapper) {
        if (holder_ && next_ < mxGetNumberOfElements(holder_)) mxSetCell(holder_, next_++, wrapper);
    }

private:
    mxArray* holder_;  // Octave's: it frees it when the call ends
    std::size_t next_ = 0;
};
ReturnedWrappers* returnedWrappers = nullptr;  // the current call's, during its conversion

template <typename T>
md::Array lendElements(const mxArray* value) {
    return ArrayAccess::overStorage<T>(dimensionsOf(value), OctaveStorage<T>::lent(mxArray::as_octave_value(value)));
}

const char* unmodelledClass(const mxArray* value) {
    if (mxIsSparse(value)) return "a sparse array";
    if (mxIsComplex(value)) return "a complex array";
    if (mxIsCell(value)) return "a cell array";
    if (mxIsFunctionHandle(value)) return "a function handle";
    if (mxIsChar(value) && mxGetM(value) > 1) return "a char matrix";
    return nullptr;
}

md::Array carriedAsItCame(const mxArray* value, md::ArrayType type) {
    return ArrayAccess::opaque(type, dimensionsOf(value),
                               std::shared_ptr<void>(new octave_value(mxArray::as_octave_value(value)),
                                                     [](void* p) { delete static_cast<octave_value*>(p); }));
}

md::Array fromOctave(const mxArray* value, const Place& where, int depth) {
    const bool nested = where.parent != nullptr;
    if (const char* what = unmodelledClass(value)) {
        if (!nested)
            throw UnsupportedArgument(where.text() + " is " + what +
                                      "; this module takes numeric and logical arrays, text and structs");
        // Inside a struct, hand it back as it came.
        return carriedAsItCame(value, mxIsCell(value) ? md::ArrayType::CELL : md::ArrayType::UNKNOWN);
    }
    if (mxIsChar(value)) {
        // Octave has no string class: a char row stands for a one-element string array.
        // Every byte counts, a NUL included (it is text the module must see, not an end).
        const char* bytes = static_cast<const char*>(static_cast<const void*>(mxGetChars(value)));
        return md::ArrayFactory().createScalar(utf16FromUtf8(bytes, bytes ? mxGetNumberOfElements(value) : 0));
    }
    if (mxIsStruct(value)) {
        if (depth >= MaxNesting)
            throw ArgumentTooDeep(where.text() + " is nested more than " + std::to_string(MaxNesting) +
                                  " structs deep, the most this module takes");
        const int fieldCount = mxGetNumberOfFields(value);
        std::vector<std::string> names;
        names.reserve(fieldCount);
        for (int f = 0; f < fieldCount; ++f) names.emplace_back(mxGetFieldNameByNumber(value, f));
        md::StructArray array = md::ArrayFactory().createStructArray(dimensionsOf(value), names);
        const std::size_t count = mxGetNumberOfElements(value);
        for (std::size_t e = 0; e < count; ++e)
            for (int f = 0; f < fieldCount; ++f) {
                const mxArray* field = mxGetFieldByNumber(value, e, f);
                if (!field) continue;  // an unset field reads as []
                const Place inner{&where, 0, names[f].c_str()};
                array[e][names[f]] = fromOctave(field, inner, depth + 1);
            }
        return array;
    }
    if (mxIsLogical(value)) {
        static_assert(sizeof(mxLogical) == sizeof(bool), "Octave's logical elements are one byte each");
        return lendElements<bool>(value);
    }
    switch (mxGetClassID(value)) {
        case mxDOUBLE_CLASS: return lendElements<double>(value);
        case mxSINGLE_CLASS: return lendElements<float>(value);
        case mxINT8_CLASS: return lendElements<std::int8_t>(value);
        case mxUINT8_CLASS: return lendElements<std::uint8_t>(value);
        case mxINT16_CLASS: return lendElements<std::int16_t>(value);
        case mxUINT16_CLASS: return lendElements<std::uint16_t>(value);
        case mxINT32_CLASS: return lendElements<std::int32_t>(value);
        case mxUINT32_CLASS: return lendElements<std::uint32_t>(value);
        case mxINT64_CLASS: return lendElements<std::int64_t>(value);
        case mxUINT64_CLASS: return lendElements<std::uint64_t>(value);
        default: break;
    }
    if (nested) return carriedAsItCame(value, md::ArrayType::UNKNOWN);
    throw UnsupportedArgument(where.text() + " is of class " + mxGetClassName(value) +
                              ", which this module does not take");
}

// The module's array as the Octave value it already is (`top`: an output of the call, whose
// wrapper this host frees later; else a struct field, freed with its struct).
template <typename T>
mxArray* elementsOut(const md::Array& array, bool top) {
    const auto* storage = ArrayAccess::elementStorage<T>(array);
    auto* own = storage ? dynamic_cast<OctaveStorage<T>*>(storage->get()) : nullptr;
    octave_value value;
    if (own) {
        own->writable = false;  // Octave's now; a module that kept it copies before a write
        value = octave_value(own->array);
    } else {
        // Heap storage (an array made outside a call): one copy into a fresh Octave array.
        const md::TypedArray<T> typed(array);
        auto fresh = OctaveStorage<T>::fresh(array.getDimensions());
        if (typed.getNumberOfElements() > 0)
            std::memcpy(fresh->data, &*typed.begin(), typed.getNumberOfElements() * sizeof(T));
        value = octave_value(static_cast<OctaveStorage<T>&>(*fresh).array);
    }
    auto* wrapper = new mxArray(false, value);
    if (top) returnedWrappers->keep(wrapper);
    return wrapper;
}

mxArray* toOctave(const md::Array& array, bool top) {
    using T = md::ArrayType;
    if (void* handle = ArrayAccess::opaqueHandle(array)) {
        auto* wrapper = new mxArray(false, *static_cast<const octave_value*>(handle));
        if (top) returnedWrappers->keep(wrapper);
        return wrapper;
    }
    const md::ArrayDimensions dims = array.getDimensions();
    std::vector<mwSize> mxDims(dims.begin(), dims.end());
    switch (array.getType()) {
        case T::DOUBLE: return elementsOut<double>(array, top);
        case T::SINGLE: return elementsOut<float>(array, top);
        case T::INT8: return elementsOut<std::int8_t>(array, top);
        case T::UINT8: return elementsOut<std::uint8_t>(array, top);
        case T::INT16: return elementsOut<std::int16_t>(array, top);
        case T::UINT16: return elementsOut<std::uint16_t>(array, top);
        case T::INT32: return elementsOut<std::int32_t>(array, top);
        case T::UINT32: return elementsOut<std::uint32_t>(array, top);
        case T::INT64: return elementsOut<std::int64_t>(array, top);
        case T::UINT64: return elementsOut<std::uint64_t>(array, top);
        case T::LOGICAL: return elementsOut<bool>(array, top);
        case T::CHAR: {
            const md::CharArray chars(array);
            return mxCreateString(utf8FromUtf16(std::u16string(chars.begin(), chars.end())).c_str());
        }
        case T::MATLAB_STRING: {
            const md::StringArray strings(array);
            const md::MATLABString* elements = ArrayAccess::strings(strings);
            auto text = [](const md::MATLABString& s) {
                return s.has_value() ? utf8FromUtf16(static_cast<md::String>(s)) : std::string();
            };
            const std::size_t count = strings.getNumberOfElements();
            if (count == 1) return mxCreateString(text(elements[0]).c_str());
            mxArray* cell = mxCreateCellArray(mxDims.size(), mxDims.data());
            for (std::size_t i = 0; i < count; ++i) mxSetCell(cell, i, mxCreateString(text(elements[i]).c_str()));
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
                    mxSetFieldByNumber(out, e, static_cast<int>(f), toOctave(field, false));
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
    failure.identifier = id.empty() ? moduleName() + ":" + reason : id;
    failure.message = std::move(message);
    failure.plain = false;
}

}  // namespace

bool gatewayCall(ModuleCreator create, int nlhs, void* plhs[], int nrhs, const void* prhs[], CallFailure& failure) {
    try {
        setInterruptQuery(&octaveInterruptPending);
        OctaveStorageSource storage;
        if (!moduleObject) {
            moduleObject = create();
            mexAtExit(&destroyModule);
            EngineAccess::setWarningHandler(*moduleObject->getEngine(), &showWarning);
        }
        std::vector<md::Array> inputs;
        inputs.reserve(nrhs);
        for (int i = 0; i < nrhs; ++i)
            inputs.push_back(fromOctave(static_cast<const mxArray*>(prhs[i]), Place{nullptr, i + 1, nullptr}, 0));
        // As many output slots as the caller asked for: none for a call such as `m(8);`.
        std::vector<md::Array> outputs(nlhs > 0 ? static_cast<std::size_t>(nlhs) : 0);
        // The module's errors arrive as MATLABExceptions with their identifiers (its guarded
        // call raises them through the engine); this host adds nothing to them.
        (*moduleObject)(ArrayAccess::argumentList(outputs), ArrayAccess::argumentList(inputs));
        std::cout.flush();
        std::cerr.flush();
        for (std::size_t i = 0; i < outputs.size(); ++i)
            if (!ArrayAccess::isSet(outputs[i])) {
                // MATLAB's own error for an output the module did not set, in MATLAB's words.
                fail(failure, "", "MATLAB:unassignedOutputs",
                     "One or more output arguments not assigned during call to '" + moduleName() + "'.");
                failure.plain = true;
                return false;
            }
        ReturnedWrappers wrappers(outputs.size());
        returnedWrappers = &wrappers;
        struct Done {
            ~Done() { returnedWrappers = nullptr; }
        } done;
        for (std::size_t i = 0; i < outputs.size(); ++i) plhs[i] = toOctave(outputs[i], true);
        return true;
    } catch (const matlab::engine::MATLABException& e) {
        fail(failure, "error", e.getMessageID(), e.getMessageText());
    } catch (const UnsupportedArgument& e) {
        fail(failure, "unsupportedClass", "", e.what());
    } catch (const ArgumentTooDeep& e) {
        fail(failure, "argumentTooDeep", "", e.what());
    } catch (const std::exception& e) {
        // This host's own failures (an output of a class it cannot return).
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

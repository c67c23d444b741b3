// Octave host: converts Octave values to our data interface and back, and owns the
// module's one MexFunction from the first call until `clear` or exit (mexAtExit).
#include "matlabhost/octave/Gateway.hpp"

#include <boost/system/system_error.hpp>
#include <cstdio>
#include <cstdlib>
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

// Octave text is bytes, UTF-8 by convention. Each byte sequence that is not well-formed
// UTF-8 (a stray continuation byte, a lead byte without its continuation bytes, an overlong
// form, a surrogate, beyond U+10FFFF) becomes U+FFFD, so it can never pass as ASCII.
std::u16string utf16FromUtf8(const char* bytes, std::size_t size) {
    std::u16string out;
    out.reserve(size);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = b[i];
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t extra = 0;
        char32_t cp = 0, least = 0;
        if (c >= 0xC2 && c <= 0xDF) extra = 1, cp = c & 0x1F, least = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) extra = 2, cp = c & 0x0F, least = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) extra = 3, cp = c & 0x07, least = 0x10000;
        std::size_t k = 1;
        for (; extra && k <= extra && i + k < size && (b[i + k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (b[i + k] & 0x3F);
        if (extra == 0 || k <= extra || cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
            out.push_back(0xFFFD);
            i += extra == 0 ? 1 : k;  // skip the bad lead byte and the continuation bytes that followed it
            continue;
        }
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

// ---- Element storage shared with Octave ----------------------------------------------
//
// A numeric input is lent to the module as it lies in Octave's memory, read-only: a module
// that writes to it gets a copy first (copy on write, as in MATLAB). New numeric arrays a
// module makes during a call (a fresh array, or that copy) live in mxArrays, so an output is
// handed to Octave as it is, without a copy out. Memory of the call is only valid during the
// call: whatever a module keeps past it moves to the heap before the call returns.

// Storage in an mxArray this call created.
struct OctaveStorage final : md::detail::Storage {
    mxArray* mx = nullptr;
    bool handedOver = false;  // returned to Octave, which now owns it
    bool onHeap = false;
    ~OctaveStorage() override {
        if (onHeap) std::free(data);
        else if (mx && !handedOver) mxDestroyArray(mx);
    }
};

// A caller's input, lent for the call.
struct LentStorage final : md::detail::Storage {
    const mxArray* source = nullptr;
    bool onHeap = false;
    ~LentStorage() override {
        if (onHeap) std::free(data);
    }
};

void moveToHeap(md::detail::Storage& storage, std::size_t bytes, bool& onHeap) {
    void* heap = std::malloc(bytes ? bytes : 1);
    if (!heap) throw std::bad_alloc();
    if (bytes) std::memcpy(heap, storage.data, bytes);
    storage.data = heap;
    storage.writable = true;
    onHeap = true;
}

mxClassID classOf(md::ArrayType type) {
    using T = md::ArrayType;
    switch (type) {
        case T::DOUBLE: return mxDOUBLE_CLASS;
        case T::SINGLE: return mxSINGLE_CLASS;
        case T::INT8: return mxINT8_CLASS;
        case T::UINT8: return mxUINT8_CLASS;
        case T::INT16: return mxINT16_CLASS;
        case T::UINT16: return mxUINT16_CLASS;
        case T::INT32: return mxINT32_CLASS;
        case T::UINT32: return mxUINT32_CLASS;
        case T::INT64: return mxINT64_CLASS;
        case T::UINT64: return mxUINT64_CLASS;
        default: return mxUNKNOWN_CLASS;
    }
}

class CallStorage final : public md::detail::StorageSource {
public:
    CallStorage() { md::detail::storageSource() = this; }
    ~CallStorage() override {
        md::detail::storageSource() = nullptr;
        try {
            release();
        } catch (...) {
            // out of memory while keeping an array past the call: the kept array is lost
            // with the call's memory only if the copy fails; nothing else can be done here
        }
    }
    CallStorage(const CallStorage&) = delete;
    CallStorage& operator=(const CallStorage&) = delete;

    std::shared_ptr<md::detail::Storage> make(md::ArrayType type, const md::ArrayDimensions& dims,
                                              std::size_t bytes) override {
        const mxClassID id = classOf(type);
        if (id == mxUNKNOWN_CLASS) return nullptr;
        std::vector<mwSize> mxDims(dims.begin(), dims.end());
        mxArray* mx = mxCreateUninitNumericArray(mxDims.size(), mxDims.data(), id, mxREAL);
        if (!mx) throw std::bad_alloc();
        auto storage = std::make_shared<OctaveStorage>();
        storage->mx = mx;
        storage->data = mxGetData(mx);
        made_.push_back({storage, bytes});
        return storage;
    }

    std::shared_ptr<md::detail::Storage> lend(const mxArray* value, std::size_t bytes) {
        auto storage = std::make_shared<LentStorage>();
        storage->source = value;
        storage->data = const_cast<void*>(static_cast<const void*>(mxGetData(value)));
        storage->writable = false;
        lent_.push_back({storage, bytes});
        return storage;
    }

    // What survives the call moves to the heap.
    void release() {
        for (auto& entry : made_)
            if (auto storage = entry.storage.lock()) moveToHeap(*storage, entry.bytes, storage->onHeap);
        for (auto& entry : lent_)
            if (auto storage = entry.storage.lock()) moveToHeap(*storage, entry.bytes, storage->onHeap);
        made_.clear();
        lent_.clear();
    }

private:
    template <typename S>
    struct Entry {
        std::weak_ptr<S> storage;
        std::size_t bytes;
    };
    std::vector<Entry<OctaveStorage>> made_;
    std::vector<Entry<LentStorage>> lent_;
};

template <typename T>
md::Array lendElements(const mxArray* value, CallStorage& storage) {
    const std::size_t count = mxGetNumberOfElements(value);
    if (count == 0) return md::ArrayFactory().createArray<T>(dimensionsOf(value));
    return ArrayAccess::overStorage<T>(dimensionsOf(value), storage.lend(value, count * sizeof(T)));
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
    return ArrayAccess::opaque(type, dimensionsOf(value), std::shared_ptr<void>(mxDuplicateArray(value), [](void* p) {
                                   mxDestroyArray(static_cast<mxArray*>(p));
                               }));
}

md::Array fromOctave(const mxArray* value, const Place& where, int depth, CallStorage& storage) {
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
                array[e][names[f]] = fromOctave(field, inner, depth + 1, storage);
            }
        return array;
    }
    if (mxIsLogical(value)) {
        static_assert(sizeof(mxLogical) == sizeof(bool), "Octave's logical elements are one byte each");
        return lendElements<bool>(value, storage);
    }
    switch (mxGetClassID(value)) {
        case mxDOUBLE_CLASS: return lendElements<double>(value, storage);
        case mxSINGLE_CLASS: return lendElements<float>(value, storage);
        case mxINT8_CLASS: return lendElements<std::int8_t>(value, storage);
        case mxUINT8_CLASS: return lendElements<std::uint8_t>(value, storage);
        case mxINT16_CLASS: return lendElements<std::int16_t>(value, storage);
        case mxUINT16_CLASS: return lendElements<std::uint16_t>(value, storage);
        case mxINT32_CLASS: return lendElements<std::int32_t>(value, storage);
        case mxUINT32_CLASS: return lendElements<std::uint32_t>(value, storage);
        case mxINT64_CLASS: return lendElements<std::int64_t>(value, storage);
        case mxUINT64_CLASS: return lendElements<std::uint64_t>(value, storage);
        default: break;
    }
    if (nested) return carriedAsItCame(value, md::ArrayType::UNKNOWN);
    throw UnsupportedArgument(where.text() + " is of class " + mxGetClassName(value) +
                              ", which this module does not take");
}

template <typename T>
mxArray* elementsOut(const md::Array& array, mxClassID classId) {
    // Storage of this call that nothing else holds is handed over as it is. (An input that
    // comes back unchanged is copied: Octave 7 keeps some memory of every mxDuplicateArray
    // whose result goes into a struct, measured at about 80 bytes a field.)
    if (const auto* storage = ArrayAccess::elementStorage<T>(array)) {
        if (auto* own = dynamic_cast<OctaveStorage*>(storage->get())) {
            if (!own->handedOver && !own->onHeap && storage->use_count() == 1) {
                own->handedOver = true;
                return own->mx;
            }
        }
    }
    const md::TypedArray<T> typed(array);
    const md::ArrayDimensions dims = array.getDimensions();
    std::vector<mwSize> mxDims(dims.begin(), dims.end());
    mxArray* out = mxCreateUninitNumericArray(mxDims.size(), mxDims.data(), classId, mxREAL);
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
        case T::DOUBLE: return elementsOut<double>(array, mxDOUBLE_CLASS);
        case T::SINGLE: return elementsOut<float>(array, mxSINGLE_CLASS);
        case T::INT8: return elementsOut<std::int8_t>(array, mxINT8_CLASS);
        case T::UINT8: return elementsOut<std::uint8_t>(array, mxUINT8_CLASS);
        case T::INT16: return elementsOut<std::int16_t>(array, mxINT16_CLASS);
        case T::UINT16: return elementsOut<std::uint16_t>(array, mxUINT16_CLASS);
        case T::INT32: return elementsOut<std::int32_t>(array, mxINT32_CLASS);
        case T::UINT32: return elementsOut<std::uint32_t>(array, mxUINT32_CLASS);
        case T::INT64: return elementsOut<std::int64_t>(array, mxINT64_CLASS);
        case T::UINT64: return elementsOut<std::uint64_t>(array, mxUINT64_CLASS);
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
    failure.plain = false;
}

}  // namespace

bool gatewayCall(ModuleCreator create, int nlhs, void* plhs[], int nrhs, const void* prhs[], CallFailure& failure) {
    try {
        CallStorage storage;
        if (!moduleObject) {
            moduleObject = create();
            mexAtExit(&destroyModule);
        }
        std::vector<md::Array> inputs;
        inputs.reserve(nrhs);
        for (int i = 0; i < nrhs; ++i)
            inputs.push_back(fromOctave(static_cast<const mxArray*>(prhs[i]), Place{nullptr, i + 1, nullptr}, 0, storage));
        // As many output slots as the caller asked for: none for a call such as `m(8);`.
        std::vector<md::Array> outputs(nlhs > 0 ? static_cast<std::size_t>(nlhs) : 0);
        try {
            (*moduleObject)(ArrayAccess::outputList(outputs), ArrayAccess::inputList(inputs));
        } catch (const ArgumentIndexError& e) {
            std::cout.flush();
            std::cerr.flush();
            std::string text = e.what();
            if (e.outputs)
                text += " The call asked for " + std::to_string(e.size) + " output" + (e.size == 1 ? "" : "s") +
                        "; this command assigns " + std::to_string(e.index + 1) + ".";
            fail(failure, "argumentIndex", "", text);
            return false;
        }
        std::cout.flush();
        std::cerr.flush();
        for (std::size_t i = 0; i < outputs.size(); ++i)
            if (!ArrayAccess::isSet(outputs[i])) {
                fail(failure, "", "MATLAB:unassignedOutputs",
                     "One or more output arguments not assigned during call to '" + moduleName() +
                         "'. (A request made before START returns nothing: start the acquisition first.)");
                failure.plain = true;
                return false;
            }
        for (std::size_t i = 0; i < outputs.size(); ++i) plhs[i] = toOctave(outputs[i]);
        return true;
    } catch (const matlab::engine::MATLABException& e) {
        fail(failure, "error", e.getMessageID(), e.getMessageText());
    } catch (const UnsupportedArgument& e) {
        fail(failure, "unsupportedClass", "", e.what());
    } catch (const ArgumentTooDeep& e) {
        fail(failure, "argumentTooDeep", "", e.what());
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

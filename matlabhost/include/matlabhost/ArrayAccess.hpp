// Host-side access to array internals: only host adapters and tests use this, never a module.
#pragma once

#include <vector>

#include "MatlabDataArray.hpp"
#include "matlabhost/mex/MexIORange.hpp"
#include "mex.hpp"

namespace matlabhost {

struct ArrayAccess {
    // False for an Array that was never assigned (an output a module did not set).
    static bool isSet(const matlab::data::Array& array) { return static_cast<bool>(array.impl_); }

    // How many Array objects share this array's storage (value-semantics tests).
    static long shareCount(const matlab::data::Array& array) { return array.impl_.use_count(); }

    static const void* storage(const matlab::data::Array& array) { return array.impl_.get(); }

    // The argument list over `arrays` (a call's inputs, or as many output slots as asked for).
    static matlab::mex::ArgumentList argumentList(std::vector<matlab::data::Array>& arrays) {
        return matlab::mex::ArgumentList(arrays.begin(), arrays.end());
    }

    // Element storage of a numeric or logical array (null for any other array).
    template <typename T>
    static const std::shared_ptr<matlab::data::detail::Storage>* elementStorage(const matlab::data::Array& array) {
        auto* impl = dynamic_cast<const matlab::data::detail::ElementsImpl<T>*>(array.impl_.get());
        return impl ? &impl->storage : nullptr;
    }
    // An array over elements in storage a host provides.
    template <typename T>
    static matlab::data::Array overStorage(matlab::data::ArrayDimensions dims,
                                           std::shared_ptr<matlab::data::detail::Storage> storage) {
        return matlab::data::TypedArray<T>(std::make_shared<matlab::data::detail::ElementsImpl<T>>(
            matlab::data::detail::normalised(std::move(dims)), std::move(storage)));
    }
    // The elements of a string array, missing ones included, for a host's conversion.
    static const matlab::data::MATLABString* strings(const matlab::data::StringArray& array) {
        return array.elements()->data();
    }

    static matlab::data::Array opaque(matlab::data::ArrayType type, matlab::data::ArrayDimensions dims,
                                      std::shared_ptr<void> handle) {
        auto impl = std::make_shared<matlab::data::detail::OpaqueImpl>();
        impl->type = type;
        impl->dims = std::move(dims);
        impl->handle = std::move(handle);
        return matlab::data::Array(std::move(impl));
    }
    static void* opaqueHandle(const matlab::data::Array& array) {
        auto* impl = dynamic_cast<const matlab::data::detail::OpaqueImpl*>(array.impl_.get());
        return impl ? impl->handle.get() : nullptr;
    }
};

}  // namespace matlabhost

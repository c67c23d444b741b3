// Host-side access to array internals: only host adapters and tests use this, never a module.
#pragma once

#include "MatlabDataArray.hpp"

namespace matlabhost {

struct ArrayAccess {
    // False for an Array that was never assigned (an output a module did not set).
    static bool isSet(const matlab::data::Array& array) { return static_cast<bool>(array.impl_); }

    // How many Array objects share this array's storage (value-semantics tests).
    static long shareCount(const matlab::data::Array& array) { return array.impl_.use_count(); }

    static const void* storage(const matlab::data::Array& array) { return array.impl_.get(); }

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

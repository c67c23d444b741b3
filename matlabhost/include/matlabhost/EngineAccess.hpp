// Host-side access to the engine: only host adapters and tests use this, never a module.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "mex.hpp"

namespace matlabhost {

struct EngineAccess {
    using WarningHandler = std::function<void(const std::string& id, const std::string& text)>;

    // How the host shows a warning the module raises (feval(u"warning", ...)); a handler
    // that throws MATLABException turns the warning into the module's error.
    static void setWarningHandler(matlab::engine::MATLABEngine& engine, WarningHandler handler) {
        engine.warningHandler_ = std::move(handler);
    }

    // The last warning the module raised through this engine, as MATLAB's [msg, id] = lastwarn.
    static const std::string& lastWarningId(const matlab::engine::MATLABEngine& engine) {
        return engine.lastWarningId_;
    }
    static const std::string& lastWarningText(const matlab::engine::MATLABEngine& engine) {
        return engine.lastWarningText_;
    }
    static void clearLastWarning(matlab::engine::MATLABEngine& engine) {
        engine.lastWarningId_.clear();
        engine.lastWarningText_.clear();
    }
};

}  // namespace matlabhost

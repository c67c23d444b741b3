// The test host's call of a module. In a file of its own: only a program that calls a
// module (and so has the module's entry source, where Function's members are defined)
// links it; one that only captures output does not need them.
#include "matlabhost/testing/ModuleHarness.hpp"

namespace matlabhost {
namespace testing {

std::vector<matlab::data::Array> call(matlab::mex::Function& module, std::size_t nargout,
                                      std::vector<matlab::data::Array> inputs) {
    std::vector<matlab::data::Array> outputs(nargout);
    module(ArrayAccess::argumentList(outputs), ArrayAccess::argumentList(inputs));
    return outputs;
}

}  // namespace testing
}  // namespace matlabhost

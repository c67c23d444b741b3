// Entry source of the packet build of pulsetap: the one source that includes the platform's
// adapter (which defines the module's entry points) and so sees a complete ArgumentList.
// It hands the module logic a view of the call's arrays; nothing else happens here.
#include "MatlabDataArray.hpp"
#include "korv_mex/pulsetap.hpp"
#include "mex.hpp"
#include "mexAdapter.hpp"

void MexFunction::operator()(matlab::mex::ArgumentList outputs, matlab::mex::ArgumentList inputs) {
    run(mexutil::Outputs(outputs.begin(), outputs.end()), mexutil::Inputs(inputs.begin(), inputs.end()));
}

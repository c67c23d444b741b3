// Entry source of the packet build of pulsetap: the platform's adapter around MexFunction.
#include "mex.hpp"
#include "mexAdapter.hpp"
#include "korv_mex/pulsetap.hpp"

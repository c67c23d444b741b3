// Entry source of the stream build of pulsetap: the platform's adapter around MexFunction.
#include "mex.hpp"
#include "mexAdapter.hpp"
#include "pulsetap.hpp"

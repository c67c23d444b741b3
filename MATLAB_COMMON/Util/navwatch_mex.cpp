// Entry source of the navwatch module: the platform's adapter around our MexFunction.
#include "mex.hpp"
#include "mexAdapter.hpp"
#include "navwatch.hpp"

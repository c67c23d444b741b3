// Module adapter of the test host (matlabhost/testing): tests compile a module's entry
// source against it, so they drive the module through its own MexFunction::operator(), as
// MATLAB does. Like every adapter it completes ArgumentList and defines Function's members
// non-inline: one source per test program includes it.
#pragma once

#include "MatlabDataArray.hpp"
#include "matlabhost/mex/AdapterDefinitions.hpp"
#include "mex.hpp"

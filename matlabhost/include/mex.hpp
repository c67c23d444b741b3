// The subset of MATLAB's C++ extension interface that our modules use: the module's
// function object, its argument lists and the engine call that raises a MATLAB error.
#pragma once

#include "MatlabDataArray.hpp"
#include "matlabhost/mex/ArgumentList.hpp"
#include "matlabhost/mex/Engine.hpp"
#include "matlabhost/mex/Function.hpp"

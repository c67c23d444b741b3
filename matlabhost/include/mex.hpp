// The subset of MATLAB's C++ extension interface that our modules use: the module's
// function object, its argument lists and the engine call that raises a MATLAB error.
//
// As with MathWorks' own header, this brings no data types: ArgumentList is only declared
// here (an incomplete type until mexAdapter.hpp completes it, in the module's one entry
// source), and a file that uses matlab::data includes MatlabDataArray.hpp itself.
#pragma once

#include "matlabhost/mex/Engine.hpp"
#include "matlabhost/mex/Function.hpp"

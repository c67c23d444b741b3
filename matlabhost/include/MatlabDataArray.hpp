// The subset of MATLAB's data interface that our modules use, written from its
// documented behaviour so that module sources build unchanged against either.
#pragma once

#include "matlabhost/data/ArrayFactory.hpp"
#include "matlabhost/data/ArrayType.hpp"
#include "matlabhost/data/StructArray.hpp"
#include "matlabhost/data/TypedArray.hpp"

// Where a recording goes: DIR/KORV_<stamp>.dat, or DIR/KORV_<stamp>_2.dat, _3 ... when that
// name is taken, so a recording never replaces an earlier one.
#pragma once

#include <string>

// PULSETAP_DATA_DIR when set and not empty, else "/home/korv". Read at every recording START.
std::string dataDirectory();

// The first name of the series that no file uses yet.
std::string freeDataFileName(const std::string& directory, const std::string& stamp);

// Where recordings go. The names themselves (KORV_<stamp>.dat, then _2, _3 ... when a name is
// taken) are chosen as the file is created, in one step (DataFile.hpp).
#pragma once

#include <string>

namespace corvid {
namespace sdr {
namespace pulsetap {

// PULSETAP_DATA_DIR when set and not empty, else "/home/korv". Read at every recording START.
std::string dataDirectory();

}  // namespace pulsetap
}  // namespace sdr
}  // namespace corvid

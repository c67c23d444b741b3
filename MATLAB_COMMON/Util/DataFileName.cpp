#include "DataFileName.hpp"

#include <cstdlib>

namespace corvid {
namespace sdr {
namespace pulsetap {

std::string dataDirectory() {
    const char* directory = std::getenv("PULSETAP_DATA_DIR");
    return directory && *directory ? directory : "/home/korv";
}

}  // namespace pulsetap
}  // namespace sdr
}  // namespace corvid

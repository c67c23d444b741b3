#include "DataFileName.hpp"

#include <cstdlib>

std::string dataDirectory() {
    const char* directory = std::getenv("PULSETAP_DATA_DIR");
    return directory && *directory ? directory : "/home/korv";
}

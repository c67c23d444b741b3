#include "DataFileName.hpp"

#include <sys/stat.h>

#include <cstdlib>

namespace {
bool exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}
}  // namespace

std::string dataDirectory() {
    const char* directory = std::getenv("PULSETAP_DATA_DIR");
    return directory && *directory ? directory : "/home/korv";
}

std::string freeDataFileName(const std::string& directory, const std::string& stamp) {
    const std::string base = directory + "/KORV_" + stamp;
    std::string name = base + ".dat";
    for (int counter = 2; exists(name); ++counter) name = base + "_" + std::to_string(counter) + ".dat";
    return name;
}

// Command-line flags shared by the module-driving receivers of the benchmark (GNU style,
// one value each), and the order statistics they report.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace benchrx {

struct Options {
    std::string address;
    int port = 13251;
    long count = 0;       // datagrams the sender offers; the receiver stops once it has seen them
    long latencyCips = 0;  // > 0: latency mode, this many CIPs sent by an in-process sender
    double latencyRate = 10000;  // datagrams per second within one latency CIP
};

inline Options parse(int argc, char** argv, const char* defaultAddress) {
    Options o;
    o.address = defaultAddress;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--addr") o.address = v;
        else if (k == "--port") o.port = std::atoi(v.c_str());
        else if (k == "--count") o.count = std::atol(v.c_str());
        else if (k == "--latency") o.latencyCips = std::atol(v.c_str());
        else if (k == "--latency-rate") o.latencyRate = std::atof(v.c_str());
        else {
            std::fprintf(stderr, "%s: unknown option %s\n", argv[0], k.c_str());
            std::exit(2);
        }
    }
    return o;
}

// Value at quantile q (0..1) of `values` (sorted here), nearest rank.
inline double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t rank = static_cast<std::size_t>(q * static_cast<double>(values.size()));
    if (rank >= values.size()) rank = values.size() - 1;
    return values[rank];
}

}  // namespace benchrx

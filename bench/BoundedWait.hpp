// A wait with a deadline that yields instead of sleeping, for untimed set-up between timed
// calls: a 1 ms sleep per check would make filling a queue take longer than the calls.
#pragma once

#include <chrono>
#include <thread>

namespace benchwait {

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace benchwait

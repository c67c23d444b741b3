// The copy floor of a CIP request: what any receiver that queues whole datagrams and hands
// the samples over in the caller's array must do at least. Each datagram is copied once
// out of its queue slot and its samples once more into the caller's array. Before every
// timed pass another thread writes the slots again, as the listener would have just
// written them on its own core, so the floor starts from the same cache state as a request
// that follows fresh traffic.
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

namespace benchfloor {

// ringSlots > 0: the slots advance through a ring of that many, as in a queue block, instead
// of being the same ones every pass (a diagnostic beside the floor, not the floor itself).
inline void copyFloor(benchmark::State& state, std::size_t datagrams, std::size_t slotBytes,
                      std::size_t sampleBytesPerDatagram, std::size_t deliveredBytes, std::size_t ringSlots = 0) {
    const std::size_t ring = ringSlots > datagrams ? ringSlots : datagrams;
    std::vector<unsigned char> slots(ring * slotBytes, 1);
    std::size_t first = 0;  // slot of this pass's first datagram
    std::vector<unsigned char> record(slotBytes);
    std::vector<unsigned char> out(datagrams * sampleBytesPerDatagram);
    std::atomic<long> wanted{0}, written{0};
    std::atomic<bool> finished{false};
    std::thread writer([&] {
        long pass = 0;
        while (!finished.load()) {
            if (wanted.load() == pass) {
                std::this_thread::yield();
                continue;
            }
            ++pass;
            for (std::size_t d = 0; d < datagrams; ++d)
                std::memset(&slots[((first + d) % ring) * slotBytes], static_cast<int>(pass & 0x7f) + 1, slotBytes);
            written.store(pass);
        }
    });
    long pass = 0;
    for (auto _ : state) {
        state.PauseTiming();
        wanted.store(++pass);
        while (written.load() != pass) std::this_thread::yield();
        state.ResumeTiming();
        for (std::size_t d = 0; d < datagrams; ++d) {
            std::memcpy(record.data(), &slots[((first + d) % ring) * slotBytes], slotBytes);
            std::memcpy(&out[d * sampleBytesPerDatagram], record.data(), sampleBytesPerDatagram);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        state.PauseTiming();
        first = (first + datagrams) % ring;
        state.ResumeTiming();
    }
    finished.store(true);
    writer.join();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(deliveredBytes));
}

}  // namespace benchfloor

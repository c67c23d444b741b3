// What LAST_CIP's bookkeeping costs a request, apart from everything else a request does:
// the takes of one CIP from a counted queue of real slots (front, the record's number, pop),
// without and with what the request path adds for LAST_CIP (the record's arrival stamp and a
// few stores per record, the clocks read once per delivery). The queue is refilled between
// timed passes, so each pass takes records a producer just wrote, as a request does.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "base/CountedQueue.hpp"
#include "base/DeliveryRecord.hpp"

namespace benchbook {

// `fill(queue, k)` queues record k; `numberOf(slot)` reads what the request reads anyway;
// `keep(stamp, number)` is the per-record bookkeeping, `deliver()` the per-delivery one.
template <typename Slot, typename Fill, typename NumberOf, typename Keep, typename Deliver>
void takes(benchmark::State& state, std::size_t records, bool bookkeeping, Fill fill, NumberOf numberOf, Keep keep,
           Deliver deliver) {
    corvid::base::CountedQueue<Slot> queue(4 * records, 1024);
    // As while acquisition runs: the queue's own thread tends its blocks, not the pops.
    (void)queue.startTending();
    std::uint64_t sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t k = 0; k < records; ++k) fill(queue, k);
        state.ResumeTiming();
        for (std::size_t k = 0; k < records; ++k) {
            Slot* slot = queue.front();
            const std::uint32_t number = numberOf(*slot);
            if (bookkeeping) {
                std::int64_t stamp = 0;
                (void)queue.oldestStamp(stamp);
                keep(stamp, number);
            }
            sum += number;
            queue.pop();
        }
        if (bookkeeping) deliver();
    }
    queue.stopTending();
    benchmark::DoNotOptimize(sum);
    state.counters["records"] = static_cast<double>(records);
}

}  // namespace benchbook

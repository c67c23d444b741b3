// Where the acquisition commands take their packets from: the running collector's queue, or
// packets held in memory (the fuzz targets drive the UAS and weather assembly that way).
//
// Design: the commands are the single consumer, on MATLAB's thread; a source is never
// touched by another thread through this interface. One indirect call per packet (a
// 27840-byte packet costs a copy of its samples anyway).
#pragma once

#include <chrono>
#include <cstddef>

#include "base/HostInterrupt.hpp"
#include "korv_mex/packetcollector.hpp"
#include "korv_radar_8chan/tarnpacket.hpp"

namespace corvid {
namespace sdr {

class PacketSource {
public:
    using Use = void (*)(void* context, const TarnPacket& packet);

    virtual ~PacketSource() = default;

    // Hands the oldest packet to use(context, packet) where it lies, then removes it; false
    // (use not called) when none waits. Never waits; use must not throw. A collector's
    // removal may make a spare queue block ready for its listener (nothing else allocates).
    virtual bool consume(Use use, void* context) = 0;

    // Packets waiting now.
    virtual std::size_t waiting() const = 0;

    // Waits until a packet is there or `limit` has passed, without holding the core beyond
    // a short spin. Packets held in memory never come later: nothing to wait for.
    virtual void waitForPacket(std::chrono::steady_clock::duration /*limit*/) {}

    // consume with any callable taking const TarnPacket&; false without consuming once the
    // host has an interrupt pending (the request then ends as on a give-up, and the queue
    // keeps the packets for the next call).
    template <typename F>
    bool take(F&& use) {
        if (base::hostInterruptPending()) return false;
        auto& callable = use;
        using Callable = typename std::remove_reference<decltype(callable)>::type;
        return consume([](void* context, const TarnPacket& packet) { (*static_cast<Callable*>(context))(packet); },
                       const_cast<void*>(static_cast<const void*>(&callable)));
    }
};

// The queue of a running collector.
class CollectorPacketSource : public PacketSource {
public:
    explicit CollectorPacketSource(PacketCollector<TarnPacket>& collector) : collector_(collector) {}

    bool consume(Use use, void* context) override {
        return collector_.consumePacket([&](const TarnPacket& packet) { use(context, packet); });
    }
    std::size_t waiting() const override { return collector_.getQueueSize(); }
    void waitForPacket(std::chrono::steady_clock::duration limit) override { collector_.waitForPacket(limit); }

private:
    PacketCollector<TarnPacket>& collector_;
};

}  // namespace sdr
}  // namespace corvid

// The stream build's PRI and CIP extraction fed arbitrary datagram sequences, through the
// same steps the requests run (PulseExtraction.hpp), with datagrams held in memory in place
// of the queue.
//
// Input, read from the front (bytes past the end read as 0): a series of requests, each
//   kind (byte: 0 INIT_PRI_UAS, 1 GET_UAS_CIP, 2 INIT_PRI_WX, 3 GET_WX_CIP, modulo 4),
//   count (2 bytes, little-endian, modulo 601): datagrams that arrive before the request,
//   one recipe per datagram: shape byte (modulo 4)
//     0 ramp:  sample g of the stream is 1 + g mod 65535 (never zero)
//     1 zeros: all 4096 samples zero
//     2 gap:   the ramp with a run of zeros: start (2 bytes, modulo 4096), length (byte)
//     3 raw:   n (byte), then n bytes, repeated over the datagram's 8192 bytes (n = 0: zeros)
// Datagrams a request leaves stay queued for the next; a request that finds the queue empty
// sees the end of its wait. Every datagram, the current one and `pack` live in buffers of
// exactly 4096 samples, and PRI and CIP in buffers of exactly their length, so
// AddressSanitizer catches any access past an end. After every request:
//   - UDP_index is within 0..4096, and 4096 when a PRI request gave up;
//   - no more than a PRI or CIP was filled, and all of it when complete;
//   - the samples filled are one unbroken run of the stream as sent: a CIP goes on exactly
//     where the request before it left the position, a PRI ends where it leaves it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "PulseExtraction.hpp"
#include "UDPStruct.hpp"

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return size_ ? (--size_, *data_++) : 0; }
    std::uint16_t u16() {
        const std::uint16_t low = byte();
        return static_cast<std::uint16_t>(low | (byte() << 8));
    }
    bool empty() const { return size_ == 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

struct Recipe {
    std::uint8_t shape = 0;
    std::uint16_t gapStart = 0;
    std::uint8_t gapLength = 0;
    std::vector<std::uint8_t> raw;
};

// Every datagram sent, by its number; sample(g) is stream sample g.
class Stream {
public:
    std::int64_t add(Reader& in) {
        Recipe r;
        r.shape = in.byte() % 4;
        if (r.shape == 2) {
            r.gapStart = in.u16() % 4096;
            r.gapLength = in.byte();
        } else if (r.shape == 3) {
            const std::uint8_t n = in.byte();
            for (int k = 0; k < n; ++k) r.raw.push_back(in.byte());
        }
        recipes_.push_back(std::move(r));
        return static_cast<std::int64_t>(recipes_.size()) - 1;
    }

    std::uint16_t sample(std::int64_t g) const {
        const Recipe& r = recipes_[static_cast<std::size_t>(g / 4096)];
        const std::int64_t k = g % 4096;
        const auto ramp = static_cast<std::uint16_t>(1 + g % 65535);
        switch (r.shape) {
            case 0: return ramp;
            case 1: return 0;
            case 2: return k >= r.gapStart && k < r.gapStart + r.gapLength ? 0 : ramp;
            default: {
                if (r.raw.empty()) return 0;
                const std::size_t n = r.raw.size();
                return static_cast<std::uint16_t>(r.raw[(2 * k) % n] | (r.raw[(2 * k + 1) % n] << 8));
            }
        }
    }

    void fill(std::int64_t datagram, std::uint16_t* samples) const {
        const Recipe& r = recipes_[static_cast<std::size_t>(datagram)];
        if (r.shape == 3) {
            for (std::int64_t k = 0; k < 4096; ++k) samples[k] = sample(datagram * 4096 + k);
            return;
        }
        // The ramp without a division per sample.
        std::uint32_t value = static_cast<std::uint32_t>(1 + (datagram * 4096) % 65535);
        for (std::int32_t k = 0; k < 4096; ++k) {
            const bool zero = r.shape == 1 || (r.shape == 2 && k >= r.gapStart && k < r.gapStart + r.gapLength);
            samples[k] = zero ? 0 : static_cast<std::uint16_t>(value);
            value = value == 65535 ? 1 : value + 1;
        }
    }

private:
    std::vector<Recipe> recipes_;
};

// The queue's stand-in: the same take/keepLast contract as RequestStream.
class MemorySource {
public:
    MemorySource(const Stream& stream, std::deque<std::int64_t>& queued, UDPStruct& pack, bool& packHoldsData,
                 std::int64_t& packDatagram)
        : stream_(stream), queued_(queued), pack_(pack), packHoldsData_(packHoldsData), packDatagram_(packDatagram),
          current_(new std::uint16_t[Samples_Per_Datagram]) {}

    // An empty queue ends the wait and leaves the datagram held as the last one taken.
    const std::uint16_t* take() {
        if (queued_.empty()) return nullptr;
        heldDatagram_ = queued_.front();
        queued_.pop_front();
        stream_.fill(heldDatagram_, current_.get());
        held_ = true;
        lastTaken = heldDatagram_;
        return current_.get();
    }

    void keepLast() {
        if (!held_) return;
        std::memcpy(pack_.data, current_.get(), Datagram_Bytes);
        packHoldsData_ = true;
        packDatagram_ = heldDatagram_;
        held_ = false;
    }

    std::int64_t lastTaken = -1;  // number of the last datagram taken in this request

private:
    const Stream& stream_;
    std::deque<std::int64_t>& queued_;
    UDPStruct& pack_;
    bool& packHoldsData_;
    std::int64_t& packDatagram_;
    std::unique_ptr<std::uint16_t[]> current_;
    bool held_ = false;
    std::int64_t heldDatagram_ = -1;
};

void requireRun(const Stream& stream, const std::vector<std::uint16_t>& staging, std::int32_t filled,
                std::int64_t first, const char* what) {
    std::vector<std::uint16_t> datagram(Samples_Per_Datagram);
    std::int64_t g = first;
    for (std::int32_t k = 0; k < filled;) {
        stream.fill(g / 4096, datagram.data());
        const std::int32_t from = static_cast<std::int32_t>(g % 4096);
        const std::int32_t n = std::min(filled - k, 4096 - from);
        if (std::memcmp(staging.data() + k, datagram.data() + from, static_cast<std::size_t>(n) * 2) != 0)
            require(false, what);
        k += n;
        g += n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The requests' diagnostic lines would drown libFuzzer's own.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    Stream stream;
    std::deque<std::int64_t> queued;
    std::unique_ptr<UDPStruct> pack(new UDPStruct());
    std::memset(pack->data, 0, Datagram_Bytes);
    bool packHoldsData = false;
    std::int64_t packDatagram = -1;
    std::int32_t UDP_index = 0;
    std::int32_t bCount = 0;

    for (int request = 0; request < 8 && !in.empty(); ++request) {
        const int kind = in.byte() % 4;
        const int count = in.u16() % 601;
        for (int d = 0; d < count; ++d) queued.push_back(stream.add(in));

        const pulse::Mode& mode = kind < 2 ? pulse::Uas : pulse::Wx;
        const bool pri = kind % 2 == 0;
        std::vector<std::uint16_t> staging(static_cast<std::size_t>(pri ? mode.priLength : mode.cipLength), 0);
        const bool carried = packHoldsData;
        const std::int64_t start = packDatagram * 4096 + UDP_index;
        const std::int64_t nextDatagram = queued.empty() ? -1 : queued.front();

        MemorySource source(stream, queued, *pack, packHoldsData, packDatagram);
        const pulse::Position position{*pack, packHoldsData, UDP_index, bCount};
        const pulse::Outcome outcome = pri ? pulse::extractPri(source, mode, position, staging.data())
                                           : pulse::extractCip(source, mode, position, staging.data());

        require(UDP_index >= 0 && UDP_index <= 4096, "UDP_index stays within 0..4096");
        require(outcome.filled >= 0 && static_cast<std::size_t>(outcome.filled) <= staging.size(),
                "never more than one PRI or CIP");
        require(!outcome.complete || static_cast<std::size_t>(outcome.filled) == staging.size(),
                "a complete PRI or CIP is exactly its length");
        for (std::size_t k = static_cast<std::size_t>(outcome.filled); k < staging.size(); ++k)
            require(staging[k] == 0, "nothing is written past the samples filled");
        if (pri) {
            if (outcome.gaveUp) {
                require(UDP_index == 4096 && outcome.filled == 0, "a PRI request that gives up fills nothing");
                continue;
            }
            const std::int64_t end = outcome.complete ? packDatagram * 4096 + UDP_index : (source.lastTaken + 1) * 4096;
            requireRun(stream, staging, outcome.filled, end - outcome.filled, "a PRI is one run of the stream");
        } else {
            const std::int64_t first = carried ? start : nextDatagram * 4096;
            requireRun(stream, staging, outcome.filled, first, "a CIP goes on where the position was");
        }
    }
    return 0;
}

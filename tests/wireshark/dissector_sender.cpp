// Sends one datagram of every kind the Wireshark dissectors decode, with known field
// values, and prints what the dissectors must make of each, so that the capture test can
// compare tshark's output with it. The byte images are laid out here on their own, from
// the wire formats, not with the modules' record types: the test then checks the
// dissectors against an independent reading of the formats.
//
//   dissector_sender --expect     print "frame<TAB>field<TAB>value" lines ("-" = absent)
//   dissector_sender --send       send the frames in that order
//   dissector_sender --warmup     send one datagram that the test ignores (is tshark up?)
//   dissector_sender --isolated   exit 0 inside a private network namespace, 1 outside
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "NetworkIsolation.hpp"
#include "UdpSender.hpp"

namespace {

constexpr const char* RADAR_GROUP = "224.0.0.10";
constexpr const char* IMU_GROUP = "224.0.0.1";
constexpr const char* STREAM_ADDRESS = "127.0.0.1";
constexpr std::uint16_t RADAR_PORT = 13251;
constexpr std::uint16_t IMU_PORT = 55555;

constexpr std::size_t PACKET_BYTES = 27840;
constexpr std::size_t STREAM_BYTES = 8192;
constexpr std::size_t IMU_BYTES = 56;
constexpr std::uint64_t ABOVE_INT64 = (std::uint64_t{1} << 63) + 5;  // must not print signed

// Writes little-endian whatever the host's byte order.
class Image {
public:
    explicit Image(std::size_t length, unsigned char fill = 0) : bytes(length, fill) {}
    void u8(std::size_t at, std::uint8_t v) { bytes.at(at) = v; }
    void u16(std::size_t at, std::uint16_t v) { put(at, v, 2); }
    void u32(std::size_t at, std::uint32_t v) { put(at, v, 4); }
    void u64(std::size_t at, std::uint64_t v) { put(at, v, 8); }
    void f32(std::size_t at, float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u32(at, bits);
    }
    void text(std::size_t at, const char* s, std::size_t n) {
        bytes.at(at + n - 1);  // bounds check before the copy
        std::memcpy(bytes.data() + at, s, n);
    }
    std::vector<unsigned char> bytes;

private:
    void put(std::size_t at, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.at(at + i) = static_cast<unsigned char>(v >> (8 * i));
    }
};

struct Frame {
    std::string address;
    std::uint16_t port;
    std::vector<unsigned char> bytes;
    std::vector<std::pair<std::string, std::string>> expected;
};

std::string num(std::uint64_t v) { return std::to_string(v); }
// tshark prints single floats with six significant digits.
std::string flt(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}
std::string list(const std::vector<int>& values) {
    std::string out;
    for (int v : values) out += (out.empty() ? "" : ",") + std::to_string(v);
    return out.empty() ? "-" : out;
}

void addDestination(Frame& f) {
    f.expected.insert(f.expected.begin(), {{"ip.dst", f.address}, {"udp.dstport", num(f.port)}});
}

Frame radarPacket() {
    Frame f{RADAR_GROUP, RADAR_PORT, {}, {}};
    Image p(PACKET_BYTES, 0x11);
    p.u32(0, 0xCAFEBEEF);
    p.u32(4, 4242);
    p.u16(8, 1);
    p.u16(10, 7);
    p.u32(12, 27840);
    p.u64(16, 0x0123456789ABCDEFull);
    p.text(24, "RUN1", 4);
    p.u32(28, 0xAAAAAAAA);  // padding: must not shift anything
    p.u32(32, 1);
    p.u32(36, 0xFFFFFFFF);
    p.u64(40, ABOVE_INT64);
    p.u64(48, 123456789012ull);
    p.u64(56, 1700000000123456789ull);
    const float values[15] = {1.5f, -0.25f, 3.0f, 59.5f, 17.25f, 120.125f, 0.5f, 1.0f, 2.0f,
                              -9.75f, 0.0f, 0.125f, 10.5f, -20.25f, 30.0f};
    for (int i = 0; i < 15; ++i) p.f32(64 + 4 * i, values[i]);
    p.u32(124, 0xBBBBBBBB);
    f.bytes = p.bytes;
    f.expected = {{"tarn.is_packet", "1"},
                  {"tarn.sync_word", "0xcafebeef"},
                  {"tarn.sync_ok", "1"},
                  {"tarn.sequence", "4242"},
                  {"tarn.subsequence_expected", "1"},
                  {"tarn.subsequence", "7"},
                  {"tarn.total_bytes", "27840"},
                  {"tarn.timestamp", num(0x0123456789ABCDEFull)},
                  {"tarn.state", "RUN1"},
                  {"tarn.nav.has_fix", "1"},
                  {"tarn.nav.is_stable", num(0xFFFFFFFF)},
                  {"tarn.nav.gpstime", num(ABOVE_INT64)},
                  {"tarn.nav.startticks", "123456789012"},
                  {"tarn.nav.systimenanos", "1700000000123456789"},
                  {"tarn.samples", "13856"}};
    const char* names[15] = {"ypr.yaw", "ypr.pitch", "ypr.roll", "lle.latitude", "lle.longitude",
                             "lle.elevation", "ang.0", "ang.1", "ang.2", "acc.0", "acc.1", "acc.2",
                             "platform.yaw", "platform.pitch", "platform.roll"};
    for (int i = 0; i < 15; ++i) f.expected.push_back({std::string("tarn.nav.") + names[i], flt(values[i])});
    return f;
}

// Every other field zero: a valid packet whose only fault is the sync word.
Frame radarPacketWithBadSync() {
    Frame f{RADAR_GROUP, RADAR_PORT, {}, {}};
    Image p(PACKET_BYTES);
    p.u32(0, 0xDEADBEEF);
    f.bytes = p.bytes;
    f.expected = {{"tarn.is_packet", "1"}, {"tarn.sync_ok", "0"}, {"tarn.sequence", "0"},
                  {"tarn.nav.ypr.yaw", "0"}, {"tarn.samples", "13856"}};
    return f;
}

// One byte short: the receiver drops it, so the dissector decodes no header out of it.
Frame notAPacket(std::size_t length) {
    Frame f{RADAR_GROUP, RADAR_PORT, Image(length, 0).bytes, {}};
    f.expected = {{"tarn.is_packet", "0"}, {"tarn.sequence", "-"}, {"korvraw.samples", "-"}};
    return f;
}

// Samples never zero except where placed; the neighbours of the zero runs have one zero
// byte each (0x0100 and 0x0001), so that pairing the bytes wrongly would move the runs.
Frame rawStream() {
    Frame f{STREAM_ADDRESS, RADAR_PORT, {}, {}};
    std::vector<std::int16_t> samples(STREAM_BYTES / 2);
    // Positive and negative samples in turn, so that both bytes of every sample vary.
    for (std::size_t k = 0; k < samples.size(); ++k)
        samples[k] = static_cast<std::int16_t>(k % 2 ? -1 - int(k % 9) : 1000 + int(k % 7));
    auto zero = [&](int first, int count) {
        for (int k = first; k < first + count; ++k) samples[k] = 0;
    };
    zero(160, 16);    // exactly one aligned block
    zero(1000, 20);   // long run, not covering any aligned block (1008..1023 ends at 1019)
    samples[999] = 0x0001;
    samples[1020] = 0x0100;
    zero(2050, 4);    // the shortest run that counts
    zero(3000, 3);    // too short to count
    zero(4064, 32);   // two aligned blocks, up to the datagram's end
    Image p(STREAM_BYTES);
    for (std::size_t k = 0; k < samples.size(); ++k) p.u16(2 * k, static_cast<std::uint16_t>(samples[k]));
    f.bytes = p.bytes;
    f.expected = {{"korvraw.samples", "4096"},
                  {"korvraw.zero_blocks", "3"},
                  {"korvraw.zero_block", list({160, 4064, 4080})},
                  {"korvraw.zero_runs", "4"},
                  {"korvraw.zero_run", list({160, 1000, 2050, 4064})},
                  {"korvraw.zero_run.length", list({16, 20, 4, 32})},
                  {"tarn.is_packet", "-"}};
    return f;
}

// The length alone picks the stream on the radar port, whatever the destination.
Frame rawStreamAllZero() {
    Frame f{RADAR_GROUP, RADAR_PORT, Image(STREAM_BYTES).bytes, {}};
    f.expected = {{"korvraw.samples", "4096"}, {"korvraw.zero_blocks", "256"},
                  {"korvraw.zero_runs", "1"}, {"korvraw.zero_run", "0"},
                  {"korvraw.zero_run.length", "4096"}};
    return f;
}

Frame imuRecord(std::size_t length) {
    Frame f{IMU_GROUP, IMU_PORT, {}, {}};
    Image p(length, 0x77);
    p.u8(0, 255);
    p.u8(1, 2);
    for (std::size_t i = 2; i < 8; ++i) p.u8(i, 0x5A);
    p.u64(8, ABOVE_INT64);
    p.u64(16, 42);
    p.u64(24, 1234567890123ull);
    const float values[6] = {1.5f, -2.5f, 0.75f, 59.25f, 18.0625f, -3.5f};
    for (int i = 0; i < 6; ++i) p.f32(32 + 4 * i, values[i]);
    f.bytes = p.bytes;
    f.expected = {{"korvimu.has_fix", "255"},
                  {"korvimu.is_stable", "2"},
                  {"korvimu.gpstime", num(ABOVE_INT64)},
                  {"korvimu.startticks", "42"},
                  {"korvimu.systimenanos", "1234567890123"}};
    const char* names[6] = {"yaw", "pitch", "roll", "latitude", "longitude", "elevation"};
    for (int i = 0; i < 6; ++i) f.expected.push_back({std::string("korvimu.") + names[i], flt(values[i])});
    f.expected.push_back({"korvimu.trailing", length > IMU_BYTES ? std::string(2 * (length - IMU_BYTES), '7') : "-"});
    return f;
}

// NaN and infinity pass through unchanged: the dissector shows them as they are.
Frame imuRecordNotFinite() {
    Frame f{IMU_GROUP, IMU_PORT, {}, {}};
    Image p(IMU_BYTES);
    p.f32(32, INFINITY);
    p.f32(36, -INFINITY);
    p.f32(40, NAN);
    f.bytes = p.bytes;
    f.expected = {{"korvimu.has_fix", "0"}, {"korvimu.yaw", "inf"}, {"korvimu.pitch", "-inf"},
                  {"korvimu.roll", "nan"}};
    return f;
}

Frame imuTooShort() {
    Frame f{IMU_GROUP, IMU_PORT, Image(20, 1).bytes, {}};
    f.expected = {{"korvimu.has_fix", "-"}, {"korvimu.gpstime", "-"}};
    return f;
}

// Ports of no default: only Decode As (tshark -d, set by the test) picks the dissector.
constexpr std::uint16_t DECODE_AS_STREAM_PORT = 13252;
constexpr std::uint16_t DECODE_AS_IMU_PORT = 13253;

Frame decodedAs(Frame f, std::uint16_t port) {
    f.port = port;
    return f;
}

std::vector<Frame> frames() {
    std::vector<Frame> all = {radarPacket(),  radarPacketWithBadSync(), notAPacket(PACKET_BYTES - 1),
                              notAPacket(PACKET_BYTES + 1), rawStream(), rawStreamAllZero(),
                              imuRecord(IMU_BYTES), imuRecord(IMU_BYTES + 8), imuRecordNotFinite(),
                              imuTooShort(), decodedAs(rawStream(), DECODE_AS_STREAM_PORT),
                              decodedAs(imuRecord(IMU_BYTES), DECODE_AS_IMU_PORT)};
    for (Frame& f : all) addDestination(f);
    return all;
}

int send(const std::vector<Frame>& all) {
    for (const Frame& f : all) {
        netcheck::UdpSender sender(f.address, f.port);
        if (!sender.send(f.bytes.data(), f.bytes.size())) {
            std::fprintf(stderr, "dissector_sender: could not send to %s:%u\n", f.address.c_str(), f.port);
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "--isolated") return netcheck::insideIsolatedNetwork() ? 0 : 1;
        if (mode == "--warmup") {
            // Unicast on the IMU port, one byte: the test drops frames to 127.0.0.1:55555.
            netcheck::UdpSender sender(STREAM_ADDRESS, IMU_PORT);
            const unsigned char byte = 0;
            return sender.send(&byte, 1) ? 0 : 1;
        }
        const std::vector<Frame> all = frames();
        if (mode == "--send") return send(all);
        if (mode == "--expect") {
            for (std::size_t i = 0; i < all.size(); ++i)
                for (const auto& field : all[i].expected)
                    std::printf("%zu\t%s\t%s\n", i + 1, field.first.c_str(), field.second.c_str());
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dissector_sender: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: dissector_sender --expect | --send | --warmup | --isolated\n");
    return 2;
}

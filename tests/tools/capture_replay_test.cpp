// radarsim --replay's reading of captures: which frames become datagrams (exact payloads,
// in order), why the others are skipped, pcap and pcapng files, damaged files, and the
// three paces. Captures are written with libpcap itself, frame by frame.
#include <gtest/gtest.h>

#include <pcap/pcap.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "CaptureReplay.hpp"
#include "TestSupport.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using radarsim::ReplayCounts;
using radarsim::ReplayPace;
using radarsim::ReplaySettings;

// The replays that set no capturePort expect this port to be the one sent, so it must equal the
// default in ReplaySettings. One damaged frame in fateCases() spells it out as the bytes 0x33,
// 0xC3, and a log test expects the text 13251; change them together.
constexpr std::uint16_t RadarPort = 13251;

// Network byte order, high byte first: 13251 (0x33C3) is stored as 0x33, 0xC3. Overwrites two
// bytes in place, so `b` must already reach past `at + 1`.
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

Bytes concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Bytes that depend on their position, modulo 256: payload(4, 9) is 9, 16, 23, 30. The pattern
// repeats only after 256 bytes, and a fragment offset of 1480 is no multiple of that, so a piece
// put in the wrong place shows up in the comparison.
Bytes payload(std::size_t length, std::uint8_t seed) {
    Bytes b(length);
    for (std::size_t i = 0; i < length; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

// The length field counts the 8 header bytes as well as the data, so 27840 bytes of data give
// 27848. It has 16 bits, which limits `data` to 65527 bytes. The checksum stays 0.
Bytes udp(std::uint16_t port, const Bytes& data) {
    Bytes h(8, 0);
    put16(h, 0, 40000);
    put16(h, 2, port);
    put16(h, 4, static_cast<std::uint16_t>(8 + data.size()));
    return concat(h, data);
}

// An IPv4 header before `body`; `fragment` is the flags-and-offset field (0x2000: more follow).
Bytes ipv4(std::uint8_t protocol, const Bytes& body, std::uint16_t id = 1, std::uint16_t fragment = 0,
           std::size_t totalLength = 0) {
    Bytes h(20, 0);
    // Version 4 and a header of 5 words of 4 bytes, which is the 20 bytes allocated above: no
    // options.
    h[0] = 0x45;
    // A `totalLength` of 0 means the true length. Another value makes the header lie: 200 over a
    // 12-byte UDP datagram claims far more than the 32 bytes that are there, which is how the
    // damaged case is built.
    put16(h, 2, static_cast<std::uint16_t>(totalLength ? totalLength : 20 + body.size()));
    put16(h, 4, id);
    put16(h, 6, fragment);
    h[8] = 1;
    h[9] = protocol;
    // The header checksum (bytes 10 and 11) is left at 0, and the cases still expect these frames
    // to be sent: the reader must not reject an IPv4 frame for its checksum.
    const std::uint8_t from[] = {127, 0, 0, 1}, to[] = {224, 0, 0, 10};
    std::memcpy(&h[12], from, 4);
    std::memcpy(&h[16], to, 4);
    return concat(h, body);
}

// Unlike IPv4's total length, the length field here leaves out the 40-byte header. `nextHeader` is
// written without changing `body`, so passing 44 marks a plain UDP datagram as a fragment; the
// reader has to decide by this field alone.
Bytes ipv6(std::uint8_t nextHeader, const Bytes& body) {
    Bytes h(40, 0);
    h[0] = 0x60;
    put16(h, 4, static_cast<std::uint16_t>(body.size()));
    h[6] = nextHeader;
    h[7] = 1;
    return concat(h, body);
}

// The two hardware addresses stay zero; only the type at byte 12 tells the reader what follows the
// 14-byte header.
Bytes ethernet(std::uint16_t type, const Bytes& body) {
    Bytes h(14, 0);
    put16(h, 12, type);
    return concat(h, body);
}

// The tag puts 0x8100 where the type normally stands and moves the real type 4 bytes on, to byte
// 16. A reader that did not step over the tag would take 0x8100 for the protocol and count the
// frame as not UDP.
Bytes vlan(std::uint16_t type, const Bytes& body) {
    Bytes h(18, 0);
    put16(h, 12, 0x8100);
    put16(h, 14, 42);
    put16(h, 16, type);
    return concat(h, body);
}

// The old cooked header is 16 bytes long and ends with the protocol, at byte 14.
Bytes cooked(std::uint16_t type, const Bytes& body) {
    Bytes h(16, 0);
    put16(h, 14, type);
    return concat(h, body);
}

// Version 2 is 20 bytes long and begins with the protocol instead, so the two forms cannot share a
// parser offset.
Bytes cooked2(std::uint16_t type, const Bytes& body) {
    Bytes h(20, 0);
    put16(h, 0, type);
    return concat(h, body);
}

// This link type has only a 4-byte address family before the IP header, in the byte order of the
// capturing machine; here it is 2 (IPv4), little-endian.
Bytes loopback(const Bytes& body) { return concat({2, 0, 0, 0}, body); }

// The fragment of `datagram` (an IP payload) from byte `from` to byte `to`.
Bytes fragment(const Bytes& datagram, std::size_t from, std::size_t to, std::uint16_t id) {
    // Every piece but the one that reaches the end of the datagram carries the more-fragments
    // flag; the last one is what tells a reassembler the full length.
    const bool more = to < datagram.size();
    const Bytes piece(datagram.begin() + static_cast<long>(from), datagram.begin() + static_cast<long>(to));
    // The offset field counts units of 8 bytes, so `from` must be a multiple of 8 or the division
    // would move the piece. For bytes 1480 to 2960 of a longer datagram the field is 0x2000 | 185
    // = 0x20B9. Only the piece from byte 0 holds the UDP header, and so the port.
    return ethernet(0x0800, ipv4(17, piece, id, static_cast<std::uint16_t>((more ? 0x2000 : 0) | from / 8)));
}

// One capture record. `bytes` is what was captured; a larger `wire` makes the record one that was
// cut short. `nanoseconds` counts from a fixed start second that write() adds, so only differences
// between frames matter.
struct Frame {
    Bytes bytes;
    std::size_t wire = 0;  // 0: the frame's own length
    std::int64_t nanoseconds = 0;
};

// A temporary folder for the test's capture files, removed with the test.
class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, not a pointer to a literal: mkdtemp puts the folder's real name in
        // place of the X's.
        char pattern[] = "/tmp/capture_replay_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { (void)std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // Writes `frames` as a pcap file of `linkType` with nanosecond timestamps; returns its path.
    std::string write(int linkType, const std::vector<Frame>& frames, const std::string& name = "capture.pcap") {
        const std::string path = dir_ + "/" + name;
        // A handle with no device behind it, which only gives the dumper its link type, snap
        // length and timestamp precision. The snap length is far above the largest frame here
        // (27840 + 42 = 27882 bytes).
        pcap_t* dead = pcap_open_dead_with_tstamp_precision(linkType, 262144, PCAP_TSTAMP_PRECISION_NANO);
        pcap_dumper_t* out = pcap_dump_open(dead, path.c_str());
        EXPECT_NE(out, nullptr) << pcap_geterr(dead);
        for (const Frame& f : frames) {
            pcap_pkthdr header{};
            header.ts.tv_sec = static_cast<time_t>(1700000000 + f.nanoseconds / 1000000000);
            // With the handle's nanosecond precision this field holds nanoseconds, in spite of its
            // name.
            header.ts.tv_usec = static_cast<suseconds_t>(f.nanoseconds % 1000000000);
            // The pair that makes a frame truncated: `caplen` is the bytes stored in the file,
            // `len` the size on the wire.
            header.caplen = static_cast<bpf_u_int32>(f.bytes.size());
            header.len = static_cast<bpf_u_int32>(f.wire ? f.wire : f.bytes.size());
            pcap_dump(reinterpret_cast<u_char*>(out), &header, f.bytes.data());
        }
        // Closing flushes the records, so the file is whole before a test opens the returned path.
        pcap_dump_close(out);
        pcap_close(dead);
        return path;
    }

    // Replays `path` into sent_; the replay's log lines go to log_.
    ReplayCounts replay(const std::string& path, ReplaySettings settings = fast(),
                        const std::function<bool()>& stop = [] { return false; }) {
        // Throws when the file cannot be opened as a capture, before anything has been recorded.
        // sent_ and sentAt_ are appended to, not cleared: a test that replays twice clears what it
        // compares.
        radarsim::CaptureFile capture(path);
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* log = open_memstream(&text, &size);
        const ReplayCounts counts = radarsim::replayCapture(
            capture, settings,
            [this](const std::uint8_t* bytes, std::size_t length) {
                // Takes a copy, so the comparison after the replay does not depend on how long the
                // replay keeps its buffer.
                sent_.emplace_back(bytes, bytes + length);
                sentAt_.push_back(std::chrono::steady_clock::now());
                return true;
            },
            stop, log);
        // open_memstream makes `text` and `size` valid only on a flush or close, so the stream is
        // closed before the text is read. The buffer comes from malloc and belongs to the caller,
        // hence the free.
        std::fclose(log);
        log_ = text ? text : "";
        std::free(text);
        // Read after the replay, because damage in the middle of a file is met only while reading,
        // and before `capture` goes out of scope.
        damage_ = capture.damage();
        return counts;
    }

    // Static because it is a default argument of replay(), which cannot use the object. Port and
    // count keep their defaults.
    static ReplaySettings fast() {
        ReplaySettings s;
        s.pace = ReplayPace::AsFastAsPossible;
        return s;
    }

    std::string dir_;
    std::vector<Bytes> sent_;
    // sentAt_[k] is the time at which sent_[k] arrived, as long as neither has been cleared alone.
    std::vector<std::chrono::steady_clock::time_point> sentAt_;
    std::string log_, damage_;
};

// Expected counters, filled by position in the case table, so the order of the fields matters: {1,
// 3, 0, 0, 0, 0} is one frame to another port and three that are not UDP.
struct Skips {
    std::uint64_t otherPort, notUdp, truncated, incomplete, damaged, foreignLink;
};

struct FateCase {
    const char* intent;
    int linkType;
    std::vector<Frame> frames;
    std::vector<Bytes> sent;  // in this order
    Skips skips;
};

std::vector<FateCase> fateCases() {
    const Bytes radar = payload(27840, 1), small = payload(4, 9), other = payload(100, 3);
    // These two include their UDP header: 3008 bytes, cut by the cases at 1480 and 2960, and 2008
    // bytes, cut at 1480. The expected payloads are the same data without the header.
    const Bytes big = udp(RadarPort, payload(3000, 5)), second = udp(RadarPort, payload(2000, 6));
    const Bytes truncatedFrame = ethernet(0x0800, ipv4(17, udp(RadarPort, radar)));
    // Skips are counted in frames, not datagrams: two fragments of one unfinished datagram are 2
    // incomplete, and a datagram to another port that came in two fragments is 2 otherPort. The
    // four damaged frames fail at different depths: an IP length of 200 over 32 bytes, a UDP
    // length of 256 over 8, an IP header of 2 bytes, and a frame shorter than the Ethernet header.
    return {
        {"a radar datagram on Ethernet is sent byte for byte",
         DLT_EN10MB, {{ethernet(0x0800, ipv4(17, udp(RadarPort, radar)))}}, {radar}, {0, 0, 0, 0, 0, 0}},
        {"datagrams for other ports, TCP, ICMP and ARP are skipped with their reasons, the rest keep their order",
         DLT_EN10MB,
         {{ethernet(0x0800, ipv4(17, udp(RadarPort, small)))},
          {ethernet(0x0800, ipv4(17, udp(RadarPort + 1, other)))},
          {ethernet(0x0800, ipv4(6, other))},
          {ethernet(0x0800, ipv4(1, other))},
          {ethernet(0x0806, other)},
          {ethernet(0x0800, ipv4(17, udp(RadarPort, other)))}},
         {small, other}, {1, 3, 0, 0, 0, 0}},
        {"a frame captured short of its wire length is truncated, not sent in part",
         DLT_EN10MB, {{Bytes(truncatedFrame.begin(), truncatedFrame.begin() + 262), truncatedFrame.size()}}, {},
         {0, 0, 1, 0, 0, 0}},
        {"Ethernet padding after a short datagram is not part of the payload",
         DLT_EN10MB, {{concat(ethernet(0x0800, ipv4(17, udp(RadarPort, small))), Bytes(14, 0xEE))}}, {small},
         {0, 0, 0, 0, 0, 0}},
        {"headers longer than the frame are damaged: IP total length, UDP length",
         DLT_EN10MB,
         {{ethernet(0x0800, ipv4(17, udp(RadarPort, small), 1, 0, 200))},
          {ethernet(0x0800, ipv4(17, Bytes{0x9C, 0x40, 0x33, 0xC3, 0x01, 0x00, 0, 0}))},
          {ethernet(0x0800, Bytes{0x45, 0})},
          {Bytes{1, 2, 3}}},
         {}, {0, 0, 0, 0, 4, 0}},
        {"a VLAN tag is stepped over", DLT_EN10MB, {{vlan(0x0800, ipv4(17, udp(RadarPort, small)))}}, {small},
         {0, 0, 0, 0, 0, 0}},
        {"Linux cooked capture (tcpdump -i any, old form)", DLT_LINUX_SLL,
         {{cooked(0x0800, ipv4(17, udp(RadarPort, small)))}}, {small}, {0, 0, 0, 0, 0, 0}},
        {"Linux cooked capture v2 (tcpdump -i any)", DLT_LINUX_SLL2,
         {{cooked2(0x0800, ipv4(17, udp(RadarPort, small)))}, {cooked2(0x0806, other)}}, {small},
         {0, 1, 0, 0, 0, 0}},
        {"raw IP, IPv4 and IPv6", DLT_RAW,
         {{ipv4(17, udp(RadarPort, small))}, {ipv6(17, udp(RadarPort, other))}}, {small, other},
         {0, 0, 0, 0, 0, 0}},
        {"IPv6 with an extension header (a fragment) counts as not UDP", DLT_EN10MB,
         {{ethernet(0x86DD, ipv6(44, udp(RadarPort, small)))}}, {}, {0, 1, 0, 0, 0, 0}},
        {"BSD loopback", DLT_NULL, {{loopback(ipv4(17, udp(RadarPort, small)))}}, {small}, {0, 0, 0, 0, 0, 0}},
        {"a link type the reader does not know: every frame counted, none sent", DLT_IEEE802_11,
         {{ethernet(0x0800, ipv4(17, udp(RadarPort, small)))}, {Bytes(40, 0)}}, {}, {0, 0, 0, 0, 0, 2}},
        {"IP fragments out of order make the whole datagram", DLT_EN10MB,
         {{fragment(big, 1480, 2960, 7)}, {fragment(big, 2960, big.size(), 7)}, {fragment(big, 0, 1480, 7)}},
         {payload(3000, 5)}, {0, 0, 0, 0, 0, 0}},
        {"fragments of two datagrams interleaved: each is sent when it is whole", DLT_EN10MB,
         {{fragment(big, 0, 1480, 7)},
          {fragment(second, 0, 1480, 8)},
          {fragment(second, 1480, second.size(), 8)},
          {fragment(big, 1480, 2960, 7)},
          {fragment(big, 2960, big.size(), 7)}},
         {payload(2000, 6), payload(3000, 5)}, {0, 0, 0, 0, 0, 0}},
        {"a datagram missing a fragment is not sent; its fragments are counted", DLT_EN10MB,
         {{fragment(big, 0, 1480, 7)}, {fragment(big, 2960, big.size(), 7)}}, {}, {0, 0, 0, 2, 0, 0}},
        {"a first fragment alone (a capture filtered by port at a fragmenting link)", DLT_EN10MB,
         {{fragment(big, 0, 1480, 7)}, {fragment(second, 0, 1480, 8)}}, {}, {0, 0, 0, 2, 0, 0}},
        {"a reassembled datagram for another port counts all its frames", DLT_EN10MB,
         {{fragment(udp(RadarPort + 1, payload(2000, 6)), 0, 1480, 9)},
          {fragment(udp(RadarPort + 1, payload(2000, 6)), 1480, 2008, 9)}},
         {}, {2, 0, 0, 0, 0, 0}},
    };
}

TEST_F(CaptureTest, EachFrameIsSentOrSkippedWithItsReason) {
    for (const FateCase& c : fateCases()) {
        SCOPED_TRACE(c.intent);
        // All cases share one fixture and overwrite the same file, so the datagrams of the case
        // before must go first.
        sent_.clear();
        const ReplayCounts counts = replay(write(c.linkType, c.frames));
        EXPECT_EQ(sent_, c.sent);
        EXPECT_EQ(counts.sent, c.sent.size());
        // Every record counts as a frame, so this need not equal sent plus skipped: three
        // fragments that make one datagram are 3 frames, 1 sent and none skipped.
        EXPECT_EQ(counts.frames, c.frames.size());
        // Reaching the end of the file is what counts as complete, whatever was skipped on the
        // way.
        EXPECT_TRUE(counts.complete);
        EXPECT_EQ(counts.otherPort, c.skips.otherPort);
        EXPECT_EQ(counts.notUdp, c.skips.notUdp);
        EXPECT_EQ(counts.truncated, c.skips.truncated);
        EXPECT_EQ(counts.incomplete, c.skips.incomplete);
        EXPECT_EQ(counts.damaged, c.skips.damaged);
        EXPECT_EQ(counts.foreignLink, c.skips.foreignLink);
    }
}

TEST_F(CaptureTest, TheChosenPortIsTheOneReplayed) {
    const Bytes a = payload(10, 1), b = payload(20, 2);
    const std::string path = write(DLT_EN10MB, {{ethernet(0x0800, ipv4(17, udp(RadarPort, a)))},
                                               {ethernet(0x0800, ipv4(17, udp(5000, b)))}});
    ReplaySettings settings = fast();
    settings.capturePort = 5000;
    const ReplayCounts counts = replay(path, settings);
    EXPECT_EQ(sent_, std::vector<Bytes>{b});
    EXPECT_EQ(counts.otherPort, 1u);
}

TEST_F(CaptureTest, SkipsAreLoggedOncePerKindAndSummedUp) {
    // 2000 bytes of data plus 8 (UDP), 20 (IP) and 14 (Ethernet) make the 2042 bytes the log line
    // must name.
    const Bytes frame = ethernet(0x0800, ipv4(17, udp(RadarPort, payload(2000, 1))));
    const ReplayCounts counts =
        replay(write(DLT_EN10MB, {{Bytes(frame.begin(), frame.begin() + 100), frame.size()},
                                  {ethernet(0x0800, ipv4(17, udp(RadarPort + 1, payload(8, 1))))},
                                  {Bytes(frame.begin(), frame.begin() + 100), frame.size()}}));
    EXPECT_NE(log_.find("frame 1 skipped: truncated, 100 of its 2042 bytes captured"), std::string::npos) << log_;
    EXPECT_NE(log_.find("frame 2 skipped: UDP to port 13252, not 13251"), std::string::npos) << log_;
    // Frame 3 is truncated like frame 1, so it adds no line of its own; it still counts in the
    // summary below.
    EXPECT_EQ(log_.find("frame 3"), std::string::npos) << log_;
    EXPECT_EQ(radarsim::skipSummary(counts),
              "3 frames skipped: 1 UDP to other ports, 2 truncated (captured length short of the wire length)");
    EXPECT_EQ(radarsim::skipSummary(ReplayCounts{}), "no frames skipped");
}

// pcapng as written by dumpcap: a section header, an interface description, enhanced
// packet blocks (little-endian here, as on the machines that capture at the radar).
TEST_F(CaptureTest, PcapngFilesAreReadToo) {
    const Bytes a = payload(27840, 4), b = payload(1000, 5);
    Bytes file;
    // Little-endian, the opposite of put16: the block fields are in the file's byte order, the
    // packet headers inside them in network order.
    auto put32 = [&file](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // Each block states its total length twice, after its type and at its end. This one is 7
    // words, 28 bytes; the two words of ones say that the section's length is not given.
    put32(0x0A0D0D0A), put32(28), put32(0x1A2B3C4D), put32(0x00000001), put32(0xFFFFFFFF), put32(0xFFFFFFFF),
        put32(28);
    put32(1), put32(20), put32(DLT_EN10MB), put32(0), put32(20);  // link type 1, no snap length limit
    for (const Bytes* p : {&a, &b}) {
        const Bytes frame = ethernet(0x0800, ipv4(17, udp(RadarPort, *p)));
        // Packet data is padded to a multiple of 4: the 1042-byte frame takes 1044 bytes. The
        // padding counts in the block length but not in the captured length, or it would be read
        // as part of the frame.
        const std::size_t padded = (frame.size() + 3) / 4 * 4;
        // The 32 bytes are the 8 words around the data: type, length, interface, two timestamp
        // halves, captured and original length, and the length again.
        const auto length = static_cast<std::uint32_t>(32 + padded);
        put32(6), put32(length), put32(0), put32(0), put32(0);
        put32(static_cast<std::uint32_t>(frame.size())), put32(static_cast<std::uint32_t>(frame.size()));
        file.insert(file.end(), frame.begin(), frame.end());
        file.resize(file.size() + padded - frame.size(), 0);
        put32(length);
    }
    const std::string path = dir_ + "/capture.pcapng";
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the replay opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
    const ReplayCounts counts = replay(path);
    EXPECT_EQ(sent_, (std::vector<Bytes>{a, b}));
    EXPECT_EQ(counts.skipped(), 0u);
}

TEST_F(CaptureTest, AFileCutInsideARecordReplaysWhatCameBeforeAndSaysWhy) {
    const Bytes a = payload(500, 1), b = payload(500, 2);
    const std::string path = write(DLT_EN10MB, {{ethernet(0x0800, ipv4(17, udp(RadarPort, a)))},
                                               {ethernet(0x0800, ipv4(17, udp(RadarPort, b)))}});
    std::ifstream in(path, std::ios::binary);
    // The whole file is in memory before the next statement opens the same path and empties it.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second frame is 542 bytes long (500 + 42), so taking off 100 leaves its record header
    // and 442 bytes: the cut falls inside that record, and the first stays whole.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<long>(bytes.size() - 100));
    replay(path);
    EXPECT_EQ(sent_, std::vector<Bytes>{a});
    EXPECT_NE(damage_.find("truncated"), std::string::npos) << damage_;
}

TEST_F(CaptureTest, AFileThatIsNoCaptureIsRefusedWithItsName) {
    const std::string path = dir_ + "/site.dat";
    std::ofstream(path) << "radar recording, not a capture\n";
    try {
        radarsim::CaptureFile capture(path);
        // FAIL returns from the test and throws nothing the handler below is meant for, so a file
        // wrongly accepted is reported as such.
        FAIL() << "opened a file that is no capture";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_THROW(radarsim::CaptureFile(dir_ + "/missing.pcap"), std::runtime_error);
}

// Three datagrams captured 0, 150 and 300 ms apart: the replay waits the same gaps.
TEST_F(CaptureTest, CapturedTimingKeepsTheGapsBetweenDatagrams) {
    std::vector<Frame> frames;
    for (int k = 0; k < 3; ++k)
        frames.push_back({ethernet(0x0800, ipv4(17, udp(RadarPort, payload(100, 1)))), 0, 150000000LL * k});
    ReplaySettings settings;
    settings.pace = ReplayPace::Captured;
    replay(write(DLT_EN10MB, frames), settings);
    // Fatal on purpose: the loop below indexes sentAt_. Only a lower limit is checked there, since
    // a busy machine may send late but must not send early.
    ASSERT_EQ(sentAt_.size(), 3u);
    // Each datagram keeps its captured offset from the first (150 ms apart). Measured from
    // the first send, not from the one before: a send that comes late does not make the
    // next gap short, since the schedule is the capture's.
    for (int k = 1; k < 3; ++k)
        EXPECT_GE(sentAt_[k] - sentAt_[0], std::chrono::milliseconds(150 * k - 5)) << "datagram " << k;
}

TEST_F(CaptureTest, AFixedRateAndAsFastAsPossibleIgnoreTheCapturedTiming) {
    std::vector<Frame> frames;  // an hour between datagrams in the capture
    for (int k = 0; k < 4; ++k)
        frames.push_back({ethernet(0x0800, ipv4(17, udp(RadarPort, payload(100, 1)))), 0, 3600000000000LL * k});
    const std::string path = write(DLT_EN10MB, frames);
    ReplaySettings rate;
    rate.pace = ReplayPace::Rate;
    rate.rate = 20;  // 50 ms apart
    const auto start = std::chrono::steady_clock::now();
    replay(path, rate);
    ASSERT_EQ(sent_.size(), 4u);
    // Four datagrams at 20 a second have three gaps of 50 ms, 150 ms in all, less 5 ms of
    // tolerance.
    EXPECT_GE(sentAt_[3] - start, std::chrono::milliseconds(145));
    EXPECT_LT(testsupport::secondsSince(start), 60.0) << "waited for the captured hour";
    sent_.clear();
    replay(path, fast());
    EXPECT_EQ(sent_.size(), 4u);
}

// Both ways of ending early leave `complete` false. Each datagram has a seed of its own, so the
// comparison shows that the first two were sent, not just any two.
TEST_F(CaptureTest, CountAndAStopRequestEndTheReplayEarly) {
    std::vector<Frame> frames;
    for (int k = 0; k < 5; ++k)
        frames.push_back({ethernet(0x0800, ipv4(17, udp(RadarPort, payload(100, static_cast<std::uint8_t>(k))))), 0,
                          3600000000000LL * k});
    const std::string path = write(DLT_EN10MB, frames);
    ReplaySettings two = fast();
    two.count = 2;
    ReplayCounts counts = replay(path, two);
    EXPECT_EQ(sent_, (std::vector<Bytes>{payload(100, 0), payload(100, 1)}));
    EXPECT_FALSE(counts.complete);

    // At the captured timing the second datagram is an hour away: a stop ends the wait.
    sent_.clear();
    ReplaySettings captured;
    captured.pace = ReplayPace::Captured;
    const auto start = std::chrono::steady_clock::now();
    // True as soon as the first datagram is recorded, so the replay must ask again during the wait
    // for the second. sent_ has to be empty at the start, or the stop would hold from the
    // beginning.
    counts = replay(path, captured, [this] { return !sent_.empty(); });
    EXPECT_EQ(sent_.size(), 1u);
    EXPECT_FALSE(counts.complete);
    EXPECT_LT(testsupport::secondsSince(start), 60.0);
}

}  // namespace

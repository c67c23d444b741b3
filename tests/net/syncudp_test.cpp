// UDP::SyncClient in its build profiles, with real datagrams over loopback (and over
// multicast inside the private test namespace).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/system/system_error.hpp>
#include <array>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "NetworkIsolation.hpp"
#include "TestSupport.hpp"
#include "UdpSender.hpp"
#include "matlabhost/testing/ModuleHarness.hpp"
#include "net/syncudp.hpp"

namespace {

// Exposes the protected state a test needs to see.
template <typename Profile>
struct Client : UDP::BasicSyncClient<Profile> {
    // The base class depends on Profile, so its members are found only through this->; a bare
    // socket or recv_buffer would not compile here.
    bool isOpen() const { return this->socket.is_open(); }
    const char* buffer() const { return this->recv_buffer.data(); }
};

// Each test body runs once per profile, on a fixture object of its own, so each run asks for its
// own port. The fixture is a template too, hence this->port and this->receiveWithin in the tests.
template <typename Profile>
class SyncClientTest : public ::testing::Test {
protected:
    using ClientType = Client<Profile>;
    std::uint16_t port = testsupport::freeUdpPort();

    // recvFrom until a datagram arrives or `limit` passes.
    static std::size_t receiveWithin(ClientType& client, void*& payload, std::chrono::milliseconds limit) {
        // recvFrom gives up with 0 after its own bounded wait, so it is called again until
        // something comes. The limit is looked at only between calls, so the whole can overrun it
        // by about one such wait.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline)
            if (std::size_t n = client.recvFrom(payload)) return n;
        // No datagram has a length of 0 here, so 0 can only mean that the limit passed, and the
        // caller's comparison with the expected size fails.
        return 0;
    }
};

using Profiles = ::testing::Types<UDP::PacketBuildProfile, UDP::StreamBuildProfile>;
TYPED_TEST_SUITE(SyncClientTest, Profiles);

// Runs the action and gives the part of the error text before the first colon, which is the step
// that failed: "bind: Address already in use" gives "bind". A text without a colon comes back
// whole, as find then returns npos. Exceptions of other types pass through to the test.
std::string contextOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const boost::system::system_error& e) {
        const std::string text = e.what();
        return text.substr(0, text.find(':'));
    }
    return "(no error)";
}

TYPED_TEST(SyncClientTest, WaitIsBoundedWithNoTrafficClosedOrNeverOpened) {
    auto clients = std::make_unique<std::array<typename TestFixture::ClientType, 2>>();
    auto& never = (*clients)[0];
    auto& listening = (*clients)[1];
    listening.setAddr("127.0.0.1", static_cast<std::int16_t>(this->port));
    listening.listen();
    // recvWaitMs is in milliseconds, secondsSince in seconds.
    const double wait = TypeParam::recvWaitMs / 1000.0;
    for (auto* client : {&never, &listening}) {
        void* payload = nullptr;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(client->recvFrom(payload), 0u);
        const double took = testsupport::secondsSince(start);
        // A tenth of slack below and half a second above: for a wait of 100 ms the call would have
        // to take from 0.09 to 0.6 s. The lower bound catches a client that returns at once, the
        // upper one a client that blocks.
        EXPECT_GE(took, wait * 0.9);
        EXPECT_LT(took, wait + 0.5);
        // The payload pointer is set even when nothing arrived, and it points into the client's
        // own buffer. What it shows must therefore be read before the next recvFrom and while the
        // client lives.
        EXPECT_EQ(payload, client->buffer());
    }
    listening.close();
    void* payload = nullptr;
    const auto start = std::chrono::steady_clock::now();
    // A closed client waits out its time as well, so a caller that polls recvFrom in a loop does
    // not spin after close.
    EXPECT_EQ(listening.recvFrom(payload), 0u);
    EXPECT_GE(testsupport::secondsSince(start), wait * 0.9);
}

TYPED_TEST(SyncClientTest, LargestIpv4DatagramArrivesWhole) {
    auto owned = std::make_unique<typename TestFixture::ClientType>();
    auto& client = *owned;
    client.setAddr("127.0.0.1", static_cast<std::int16_t>(this->port));
    client.listen();
    // The 16-bit total length of an IPv4 packet allows 65535 bytes; less 20 for the IP header and
    // 8 for the UDP header, 65507 remain for the payload.
    std::vector<unsigned char> datagram(65507);
    // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so a piece missing
    // or shifted by less than that shows in the comparison.
    for (std::size_t i = 0; i < datagram.size(); ++i) datagram[i] = static_cast<unsigned char>(i * 7);
    netcheck::UdpSender sender("127.0.0.1", this->port);
    ASSERT_TRUE(sender.send(datagram.data(), datagram.size()));
    void* payload = nullptr;
    // Asserted, not expected: the memcmp that follows must not run on a payload that is shorter or
    // was never received.
    ASSERT_EQ(this->receiveWithin(client, payload, std::chrono::seconds(3)), datagram.size());
    EXPECT_EQ(std::memcmp(payload, datagram.data(), datagram.size()), 0);
}

// An empty datagram is traffic, not silence: recvFrom drops and counts it and keeps waiting
// inside the same bound, so neither a datagram behind it nor the bound is lost.
TYPED_TEST(SyncClientTest, EmptyDatagramsAreCountedAndTheWaitGoesOnWithinItsBound) {
    auto owned = std::make_unique<typename TestFixture::ClientType>();
    auto& client = *owned;
    client.setAddr("127.0.0.1", static_cast<std::int16_t>(this->port));
    client.listen();
    netcheck::UdpSender sender("127.0.0.1", this->port);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(sender.send("", 0));
    ASSERT_TRUE(sender.send("ten bytes!", 10));
    void* payload = nullptr;
    // One direct call, not receiveWithin: its retries would hide a recvFrom that returned 0 on an
    // empty datagram.
    EXPECT_EQ(client.recvFrom(payload), 10u);
    EXPECT_EQ(std::memcmp(payload, "ten bytes!", 10), 0);
    EXPECT_EQ(client.emptyDatagramsDropped(), 3u);

    for (int i = 0; i < 2; ++i) ASSERT_TRUE(sender.send("", 0));
    const auto start = std::chrono::steady_clock::now();
    // With no real datagram behind the empty ones the call must still last its full wait: not end
    // early at the first of them, and not go far past the bound.
    EXPECT_EQ(client.recvFrom(payload), 0u);
    const double took = testsupport::secondsSince(start);
    const double wait = TypeParam::recvWaitMs / 1000.0;
    EXPECT_GE(took, wait * 0.9);
    EXPECT_LT(took, wait + 0.5);
    // The count runs on across calls: 3 from the first round and 2 from this one.
    EXPECT_EQ(client.emptyDatagramsDropped(), 5u);
}

TYPED_TEST(SyncClientTest, SecondListenFailsAtOpenAndWorksAfterClose) {
    auto owned = std::make_unique<typename TestFixture::ClientType>();
    auto& client = *owned;
    client.setAddr("127.0.0.1", static_cast<std::int16_t>(this->port));
    client.listen();
    // The first listen still holds its socket, so the second gets no further than opening one.
    EXPECT_EQ(contextOf([&] { client.listen(); }), "open");
    client.close();
    const std::uint16_t other = testsupport::freeUdpPort();
    client.setAddr("127.0.0.1", static_cast<std::int16_t>(other));
    EXPECT_NO_THROW(client.listen());
    netcheck::UdpSender sender("127.0.0.1", other);
    ASSERT_TRUE(sender.send("x", 1));
    void* payload = nullptr;
    EXPECT_EQ(this->receiveWithin(client, payload, std::chrono::seconds(3)), 1u);
}

TYPED_TEST(SyncClientTest, AddressErrorsSurfaceWithTheirContext) {
    // Each client is over 2 MiB in the packet profile: keep them off the stack.
    auto clients = std::make_unique<std::array<typename TestFixture::ClientType, 4>>();
    auto& first = (*clients)[0];
    auto& second = (*clients)[1];
    auto& ipv6 = (*clients)[2];
    auto& garbage = (*clients)[3];
    first.setAddr("127.0.0.1", static_cast<std::int16_t>(this->port));
    first.listen();
    second.setAddr("127.0.0.1", static_cast<std::int16_t>(this->port));
    // Opening succeeds, as this client has no socket yet; the address and port are already held by
    // the first client, so the bind is refused.
    EXPECT_EQ(contextOf([&] { second.listen(); }), "bind");
    ipv6.setAddr("::1", static_cast<std::int16_t>(this->port));
    // "::1" is a valid address, so it is not turned down as text: the failure comes only at the
    // bind.
    EXPECT_EQ(contextOf([&] { ipv6.listen(); }), "bind");
    garbage.setAddr("not-an-address", static_cast<std::int16_t>(this->port));
    // Here the error code is what counts, not the step that failed, so contextOf, which keeps only
    // text, is of no use.
    try {
        garbage.listen();
        FAIL() << "no exception";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), boost::asio::error::invalid_argument) << e.what();
    }
    // A failed listen leaves the socket open: the next listen fails at "open" until close.
    EXPECT_EQ(contextOf([&] { second.listen(); }), "open");
}

TYPED_TEST(SyncClientTest, PortAbove32767ThroughTheSixteenBitParameter) {
    auto owned = std::make_unique<typename TestFixture::ClientType>();
    auto& client = *owned;
    std::uint16_t high = 50000;
    // 50000 does not fit a signed 16-bit integer and becomes -15536. The bits are the same, so
    // read as unsigned again they give 50000, the port the sender below must reach.
    client.setAddr("127.0.0.1", static_cast<std::int16_t>(high));
    try {
        client.listen();
    } catch (const boost::system::system_error&) {
        GTEST_SKIP() << "port 50000 is in use on this machine";
    }
    netcheck::UdpSender sender("127.0.0.1", high);
    ASSERT_TRUE(sender.send("fifty", 5));
    void* payload = nullptr;
    EXPECT_EQ(this->receiveWithin(client, payload, std::chrono::seconds(3)), 5u);
}

TYPED_TEST(SyncClientTest, TwoMulticastClientsOnOneGroupBothReceiveEveryDatagram) {
    REQUIRE_ISOLATED_NETWORK();
    const std::string group = "239.10.20.30";
    auto clients = std::make_unique<std::array<typename TestFixture::ClientType, 2>>();
    auto& a = (*clients)[0];
    auto& b = (*clients)[1];
    for (auto* client : {&a, &b}) {
        client->useMulticast();
        client->setAddr(group, static_cast<std::int16_t>(this->port));
        // Both clients listen on the same port, and neither listen may throw, unlike the second
        // unicast client above, which fails at "bind".
        client->listen();
    }
    netcheck::UdpSender sender(group, this->port);
    for (unsigned char i = 0; i < 20; ++i) {
        unsigned char datagram[100];
        std::memset(datagram, i, sizeof datagram);
        ASSERT_TRUE(sender.send(datagram, sizeof datagram));
        // Both clients take each datagram before the next is sent, so a lost or doubled one shows
        // up at once: the last byte, at index 99, would carry another round's number or nothing
        // would arrive.
        for (auto* client : {&a, &b}) {
            void* payload = nullptr;
            ASSERT_EQ(this->receiveWithin(*client, payload, std::chrono::seconds(3)), sizeof datagram);
            EXPECT_EQ(static_cast<unsigned char*>(payload)[99], i);
        }
    }
}

// The descriptors this process holds now (the listing's own excluded).
std::set<int> openDescriptors() {
    std::set<int> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return fds;
    // The entries "." and ".." are skipped, since atoi would turn them into descriptor 0.
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') fds.insert(std::atoi(entry->d_name));
    // The open listing is itself a descriptor and appears in its own directory. It must be taken
    // out before closedir, after which dirfd has no valid stream to ask.
    fds.erase(::dirfd(dir));
    ::closedir(dir);
    return fds;
}

// Whatever the client opens, from the moment it exists, is closed on exec: a process the
// host starts while acquiring must not inherit the socket (and keep the port bound, the
// group joined and datagrams queued after STOP). Unicast, multicast where the network is
// isolated, and a listen that failed at the bind (its socket stays open until close).
TYPED_TEST(SyncClientTest, EveryDescriptorItOpensIsCloseOnExec) {
    // Taken before the clients are built, so that descriptors opened by their constructors count
    // as added too, not only the sockets of listen.
    const std::set<int> before = openDescriptors();
    auto clients = std::make_unique<std::array<typename TestFixture::ClientType, 3>>();
    auto& unicast = (*clients)[0];
    auto& failedBind = (*clients)[1];
    auto& group = (*clients)[2];
    unicast.setAddr("127.0.0.1", static_cast<std::int16_t>(this->port));
    unicast.listen();
    failedBind.setAddr("127.0.0.1", static_cast<std::int16_t>(this->port));
    EXPECT_EQ(contextOf([&] { failedBind.listen(); }), "bind");
    if (netcheck::insideIsolatedNetwork()) {
        group.useMulticast();
        group.setAddr("239.10.20.31", static_cast<std::int16_t>(this->port));
        group.listen();
    }
    std::vector<int> added;
    for (int fd : openDescriptors())
        if (!before.count(fd)) added.push_back(fd);
    // Without this the loop below would pass with nothing checked if the listing came back empty.
    EXPECT_GE(added.size(), 2u) << "at least the two sockets";
    for (int fd : added) {
        // A failed fcntl gives -1, which has every bit set and would pass the FD_CLOEXEC test by
        // itself; hence the check of the sign as well.
        const int flags = ::fcntl(fd, F_GETFD);
        EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC)) << "descriptor " << fd << " is inherited by a child";
    }
    EXPECT_TRUE(unicast.descriptor() >= 0 && (::fcntl(unicast.descriptor(), F_GETFD) & FD_CLOEXEC));
}

// A socket of our own that asks for the same buffer the shared way: what the kernel grants
// it is what a profile that asks must hold.
int probeGrant(int request) {
    // The buffer belongs to the socket and needs no bind, so this probe takes no port.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_TRUE(UDP::requestReceiveBuffer(fd, request));
    const int granted = UDP::grantedReceiveBuffer(fd);
    ::close(fd);
    return granted;
}

template <typename Profile>
int listeningGrant() {
    // The grant is read while the client is still listening; the client goes when the function
    // returns.
    auto client = std::make_unique<Client<Profile>>();
    client->setAddr("127.0.0.1", static_cast<std::int16_t>(testsupport::freeUdpPort()));
    client->listen();
    return client->grantedReceiveBufferBytes();
}

TEST(SyncClientProfiles, BothPulsetapBuildsHoldTheLargeKernelBufferAndNavwatchTheDefault) {
    // 268435456 bytes are 256 MiB. What is granted depends on the machine's limit and the
    // process's privileges, so the profiles are compared with this probe and not with a fixed
    // number.
    const int probe = probeGrant(268435456);
    const int defaultBuffer = [] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int granted = UDP::grantedReceiveBuffer(fd);
        ::close(fd);
        return granted;
    }();
    // If the two were equal, the comparisons below could not tell a profile that asks from one
    // that keeps the default.
    ASSERT_GT(probe, defaultBuffer) << "even clamped to net.core.rmem_max, 256 MiB is more than the default";
    EXPECT_EQ(listeningGrant<UDP::PacketBuildProfile>(), probe);
    EXPECT_EQ(listeningGrant<UDP::StreamBuildProfile>(), probe);
    EXPECT_EQ(listeningGrant<UDP::NavwatchProfile>(), defaultBuffer) << "navwatch keeps only the newest record";
}

TEST(ReceiveBufferWarning, OneLineWithTheSysctlHintOnlyWhenLessThanAskedWasGranted) {
    struct Case {
        long long granted, requested;
        const char* expected;
    };
    // Linux reports twice the size that was set, so a full grant of 268435456 reads as 536870912.
    // That is why 536870910 still warns although it is larger than the request, and why a request
    // of 0 never does.
    const Case cases[] = {
        {8388608, 268435456,
         "[pulsetap] warning: the kernel granted a 8388608-byte receive buffer of the 268435456 bytes asked for; "
         "raise the limit with: sysctl -w net.core.rmem_max=268435456\n"},
        {536870910, 268435456,  // one byte short of the request (reported doubled)
         "[pulsetap] warning: the kernel granted a 536870910-byte receive buffer of the 268435456 bytes asked for; "
         "raise the limit with: sysctl -w net.core.rmem_max=268435456\n"},
        {536870912, 268435456, ""},  // all of it (SO_RCVBUFFORCE)
        {212992, 0, ""},             // nothing asked: the default kept
    };
    for (const Case& c : cases) {
        matlabhost::testing::OutputCapture capture;
        UDP::warnOnSmallReceiveBuffer("pulsetap", c.granted, c.requested);
        // Capturing ends before the texts are compared. The warning must go to the error stream
        // alone, so the output stream has to stay empty in every case.
        capture.stop();
        EXPECT_EQ(capture.err(), c.expected) << c.granted;
        EXPECT_EQ(capture.out(), "");
    }
}

}  // namespace

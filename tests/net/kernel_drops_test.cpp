// The kernel's drop counts behind DEBUG's losses on the way: the readers of /proc/net/snmp
// and /proc/net/dev on fixture files laid out as the kernel writes them, which interface a
// socket's datagrams come in by, and STOP's line that names the causes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "NetworkIsolation.hpp"
#include "mexutil/ReceiveReport.hpp"
#include "net/CarryingInterface.hpp"
#include "net/KernelDrops.hpp"

namespace {

// A file with `text` that lives as long as the object.
class Fixture {
public:
    explicit Fixture(const std::string& text) {
        char name[] = "/tmp/kernel_drops_XXXXXX";
        const int fd = ::mkstemp(name);
        path_ = name;
        if (fd >= 0) {
            (void)!::write(fd, text.data(), text.size());
            ::close(fd);
        }
    }
    ~Fixture() { std::remove(path_.c_str()); }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

const char* const Snmp =
    "Ip: Forwarding DefaultTTL InReceives InHdrErrors InAddrErrors ForwDatagrams InUnknownProtos InDiscards "
    "InDelivers OutRequests OutDiscards OutNoRoutes ReasmTimeout ReasmReqds ReasmOKs ReasmFails FragOKs FragFails "
    "FragCreates OutTransmits\n"
    "Ip: 1 64 7920 0 0 0 0 0 1577 4 0 0 84 7920 1577 1444 0 0 0 4\n"
    "Icmp: InMsgs InErrors InCsumErrors\n"
    "Icmp: 3 0 0\n";

TEST(KernelDrops, ReassemblyCountsAreFoundByTheirColumnNames) {
    const Fixture kernel(Snmp);
    const UDP::ReassemblyCounts counts = UDP::reassemblyCounts(kernel.path());
    EXPECT_EQ(counts.failed, 1444);
    EXPECT_EQ(counts.timedOut, 84);
    // Another kernel's order of columns, one of them missing.
    const Fixture other("Ip: ReasmFails Forwarding ReasmOKs\nIp: 17 1 5\nUdp: InDatagrams\nUdp: 9\n");
    EXPECT_EQ(UDP::reassemblyCounts(other.path()).failed, 17);
    EXPECT_EQ(UDP::reassemblyCounts(other.path()).timedOut, -1);
    const Fixture noIp("Icmp: InMsgs\nIcmp: 3\n");
    EXPECT_EQ(UDP::reassemblyCounts(noIp.path()).failed, -1);
    EXPECT_EQ(UDP::reassemblyCounts("/nonexistent/snmp").failed, -1);
}

TEST(KernelDrops, InterfaceDropsAreTheReceiveErrsAndDropColumnsOfThatInterface) {
    const Fixture dev(
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
        "carrier compressed\n"
        "    lo:    3267      29    0    0    0     0          0         0     3267      29    0    0    0     0       0          0\n"
        "  eth0: 23938333     633    2    5    7     0          0         0    47941     602    9    11    0     0       0          0\n"
        " eth0.5:100 9 1 1 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "veth-long-name1: 56013106    7927    0    3    0     0          0         0      802      11    0    0    0     0       0          0\n");
    struct Case {
        const char* name;
        std::int64_t drops;
    } cases[] = {
        {"lo", 0},
        {"eth0", 7},               // errs 2 + drop 5; fifo and the transmit side are not receive drops
        {"eth0.5", 2},             // a VLAN, its number glued to the colon
        {"veth-long-name1", 3},    // a name of 15 characters leaves no space before the counts
        {"eth", -1},               // a prefix of a name is no interface
        {"", 12},                  // every interface
    };
    for (const Case& c : cases) EXPECT_EQ(UDP::interfaceReceiveDrops(c.name, dev.path()), c.drops) << c.name;
    EXPECT_EQ(UDP::interfaceReceiveDrops("lo", "/nonexistent/dev"), -1);
}

// A UDP socket bound to `address`:`port`; the caller closes it.
int boundSocket(const char* address, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << address;
    return fd;
}

TEST(CarryingInterface, TheInterfaceFollowsTheAddressTheSocketIsBoundTo) {
    char name[UDP::InterfaceNameBytes];
    int fd = boundSocket("127.0.0.1", 0);
    EXPECT_TRUE(UDP::carryingInterface(fd, name));
    EXPECT_STREQ(name, "lo") << "the interface that holds the address";
    ::close(fd);
    fd = boundSocket("0.0.0.0", 0);
    EXPECT_TRUE(UDP::carryingInterface(fd, name));
    EXPECT_STREQ(name, "") << "the wildcard address: every interface";
    ::close(fd);
    EXPECT_FALSE(UDP::carryingInterface(-1, name));
    if (netcheck::insideIsolatedNetwork()) {  // the private namespace routes 224.0.0.0/4 over lo
        fd = boundSocket("224.0.0.10", 0);
        EXPECT_TRUE(UDP::carryingInterface(fd, name));
        EXPECT_STREQ(name, "lo") << "the group's route";
        ::close(fd);
    }
}

TEST(LossCausesLine, SaysNothingWhenNothingWasLostAndNamesEveryCauseOtherwise) {
    mexutil::ReceiveFigures f;
    f.started = true;
    EXPECT_EQ(mexutil::lossCausesLine(f, 0, "packets"), "");
    EXPECT_EQ(mexutil::lossCausesLine(f, -1, "datagrams"), "");
    f.droppedKernel = 3;
    f.droppedReassembly = 5;
    f.reassemblyTimeouts = 4;
    f.droppedInterface = 2;
    std::snprintf(f.interfaceName, sizeof f.interfaceName, "eth1");
    EXPECT_EQ(mexutil::lossCausesLine(f, 10, "packets"),
              "[pulsetap] lost since START: 10 packets missing by sequence number; 3 packets dropped at the socket "
              "(receive buffer full), 5 IP datagrams not reassembled in this network namespace (4 of them timed "
              "out), 2 frames dropped by interface eth1; the rest, 2, lost on the way (see docs/deployment.md)\n");
    // The stream build has no sequence numbers; an interface that could not be read is said
    // to be unknown, never 0.
    f.droppedInterface = -1;
    f.interfaceName[0] = '\0';
    EXPECT_EQ(mexutil::lossCausesLine(f, -1, "datagrams"),
              "[pulsetap] lost since START: 3 datagrams dropped at the socket (receive buffer full), 5 IP datagrams "
              "not reassembled in this network namespace (4 of them timed out), an unknown number of frames dropped "
              "by the interfaces (see docs/deployment.md)\n");
    // Reassembly is counted for the whole namespace: more failures than packets missing leave
    // nothing for the way, never a negative rest.
    f.droppedKernel = 0;
    f.droppedReassembly = 50;
    EXPECT_NE(mexutil::lossCausesLine(f, 10, "packets").find("the rest, 0, lost on the way"), std::string::npos);
    // Packets dropped here for want of a queue block leave gaps in the numbering too: named,
    // and not counted as lost on the way.
    f.droppedReassembly = 0;
    f.droppedNoMemory = 4;
    const std::string noMemory = mexutil::lossCausesLine(f, 10, "packets");
    EXPECT_NE(noMemory.find(", 4 packets dropped for want of queue memory; the rest, 6, lost on the way"),
              std::string::npos)
        << noMemory;
    f.droppedInterface = 0;
    f.droppedNoMemory = 2;
    EXPECT_NE(mexutil::lossCausesLine(f, -1, "datagrams"), "") << "said even when nothing else was lost";
}

}  // namespace

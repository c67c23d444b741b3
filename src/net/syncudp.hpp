// UDP::SyncClient: receives one datagram at a time, synchronously, with a bounded wait,
// on a unicast address or an IPv4 multicast group.
//
// Design: one client serves one worker. The control thread calls useMulticast (when
// wanted), setAddr and listen; only then is the worker started, and from then on the
// worker alone calls recvFrom and, as its last act, close. The client has no lock and no
// atomic member, so that hand-over order is the whole of its thread safety. It prints
// nothing and catches nothing: socket failures leave as boost::system::system_error whose
// text starts with the step that failed ("open", "set_option", "bind", "receive_from",
// "close"). A datagram is received straight into the client's own buffer and handed out
// as a pointer to it, so the client neither allocates nor copies per datagram.
//
// The three settings that differ between deliverables form a build profile; every
// deliverable picks its profile when it is compiled (SYNCUDP_PROFILE_PACKET,
// SYNCUDP_PROFILE_STREAM or SYNCUDP_PROFILE_NAVWATCH), and UDP::SyncClient is the client of
// that profile.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ReceiveBuffer.hpp"

namespace UDP {

// Packet build of pulsetap: 27840-byte radar packets at tens of thousands per second.
struct PacketBuildProfile {
    // Larger than the largest IPv4 UDP payload (65507 bytes), so no datagram is cut short.
    static constexpr std::size_t recvBufferBytes = 2097152;
    // Bounds how long the listener takes to notice its stop flag.
    static constexpr int recvWaitMs = 100;
    // 256 MiB: rides out several seconds of the radar's rate while the consumer is busy;
    // the kernel clamps it to net.core.rmem_max.
    static constexpr int kernelRecvBufferRequest = 268435456;
};

// Stream build of pulsetap: 8192-byte datagrams at up to about 100,000 per second, longer
// waits.
struct StreamBuildProfile {
    // Above the largest IPv4 UDP payload; the figure is the one these deliverables have
    // always used (not 131072).
    static constexpr std::size_t recvBufferBytes = 131014;
    static constexpr int recvWaitMs = 1000;
    // 256 MiB, as the packet build: the kernel's default (212,992 bytes) holds about 20
    // datagrams, so a stall of about 1 ms at 20,000/s loses data.
    static constexpr int kernelRecvBufferRequest = 268435456;
};

// navwatch: a few hundred small IMU records per second, of which it keeps only the newest.
struct NavwatchProfile {
    static constexpr std::size_t recvBufferBytes = StreamBuildProfile::recvBufferBytes;
    static constexpr int recvWaitMs = StreamBuildProfile::recvWaitMs;
    // 0: keep the kernel's default receive buffer; a backlog would only be older records.
    static constexpr int kernelRecvBufferRequest = 0;
};

// Multicast is chosen by address class (224.0.0.0/4), never by the text: 10.0.224.1 is a
// unicast address, and 239.1.2.3 is a group that must be joined. False for a text that is
// no IPv4 address (listen then reports it).
inline bool isMulticastGroup(const std::string& text) {
    boost::system::error_code ec;
    const boost::asio::ip::address parsed = boost::asio::ip::make_address(text, ec);
    return !ec && parsed.is_v4() && parsed.is_multicast();
}

template <typename Profile>
class BasicSyncClient {
public:
    static constexpr std::size_t bufferCapacity = Profile::recvBufferBytes;
    static constexpr int waitMs = Profile::recvWaitMs;
    static constexpr int kernelRecvBufferRequest = Profile::kernelRecvBufferRequest;

    // Socket closed, no address, unicast. Opens nothing.
    BasicSyncClient() : socket(io_context) {}
    BasicSyncClient(const BasicSyncClient&) = delete;
    BasicSyncClient& operator=(const BasicSyncClient&) = delete;

    // Closes the socket if it is still open; errors are ignored.
    ~BasicSyncClient() {
        boost::system::error_code ignored;
        if (socket.is_open()) socket.close(ignored);
    }

    // Control thread. Sticky: every later listen joins the group named by the address (with
    // false: every later listen is unicast again, for a client that listens on another
    // address next).
    void useMulticast(bool on = true) { multicast = on; }

    // Control thread. Takes effect at the next listen; the 16-bit pattern of portno_ is
    // the port (a port of 50000 passed as int16_t still means 50000).
    void setAddr(const std::string& addr_, std::int16_t portno_) {
        addr = addr_;
        portno = portno_;
    }

    // Control thread. The card (its kernel index) a multicast listen joins the group on;
    // 0, the default, leaves the choice to the routing table. Takes effect at the next listen.
    void joinOn(unsigned interfaceIndex) { joinInterface = interfaceIndex; }
    // Control thread: the card joinOn named (0: the routing table's choice, and unicast).
    unsigned joinedInterface() const { return multicast ? joinInterface : 0; }

    // Control thread. Opens, configures and binds the socket and, in multicast mode, joins
    // the group on the card joinOn named. Returns once that is done. Throws system_error
    // ("open" also when already open, "set_option", "bind") or the invalid-argument error
    // for a text that is no address. A failure after the open leaves the socket open until
    // close().
    void listen() {
        namespace ip = boost::asio::ip;
        // Parsed once: the same address is bound to and, in multicast mode, joined.
        const ip::address address = ip::make_address(addr);
        openCloseOnExec();

        // A blocking receive must never hang the worker; poll() bounds the wait anyway.
        timeval receiveTimeout{2, 0};
        (void)::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);

        if (kernelRecvBufferRequest > 0 && !requestReceiveBuffer(socket.native_handle(), kernelRecvBufferRequest))
            throw boost::system::system_error(errno, boost::system::system_category(), "set_option");

        if (multicast) {
            int one = 1;
            (void)::setsockopt(socket.native_handle(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
            socket.set_option(ip::udp::socket::reuse_address(true));
            socket.set_option(ip::multicast::enable_loopback(true));
        }

        socket.bind(ip::udp::endpoint(address, static_cast<std::uint16_t>(portno)));

        if (multicast) join(address);
    }

    // Worker thread. Waits at most waitMs for one datagram; returns its length, or 0 when
    // none came (also on a closed socket or a failed wait). A zero-length datagram is never
    // reported as "nothing": it is dropped, counted in emptyDatagramsDropped(), and the wait
    // goes on until a datagram with bytes comes or the same bound has passed, so a flood of
    // empty datagrams neither looks like silence nor stretches the wait. bufcontents is set
    // to the start of the client's buffer on every normal return; the bytes stay valid until
    // the next recvFrom. Throws system_error "receive_from".
    std::size_t recvFrom(void*& bufcontents) {
        bufcontents = recv_buffer.data();
        const int fd = socket.is_open() ? socket.native_handle() : -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        int remainingMs = waitMs;
        for (;;) {
            pollfd descriptor{fd, POLLIN, 0};
            if (::poll(&descriptor, 1, remainingMs) != 1) return 0;
            const std::size_t received = socket.receive_from(boost::asio::buffer(recv_buffer), sender_endpoint);
            if (received != 0) return received;
            ++emptyDatagrams;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) return 0;
            remainingMs = static_cast<int>(left.count());
        }
    }

    // Worker thread. Receives the datagrams that are there now, at most `count`, into the
    // buffers `messages` names, without waiting; returns how many (0: none there, or the
    // socket is closed). Each message's msg_len is the datagram's whole length, also when it
    // was longer than its buffer (then cut to the buffer). Throws system_error
    // "receive_from" (after the datagrams received before the error were returned).
    unsigned receiveWaiting(::mmsghdr* messages, unsigned count) {
        if (!socket.is_open() || count == 0) return 0;
        const int received = ::recvmmsg(socket.native_handle(), messages, count, MSG_DONTWAIT | MSG_TRUNC, nullptr);
        if (received > 0) return static_cast<unsigned>(received);
        if (received == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
        throw boost::system::system_error(errno, boost::system::system_category(), "receive_from");
    }

    // Worker thread. Waits at most waitMs for a datagram to be there; false when none came
    // in that time (also on a closed socket, which waits the full time, or a failed wait).
    bool waitForDatagram() {
        pollfd descriptor{socket.is_open() ? socket.native_handle() : -1, POLLIN, 0};
        return ::poll(&descriptor, 1, waitMs) == 1;
    }

    // Worker thread: the client's own buffer, where a datagram that has no slot to go to is
    // received to be counted (and recvFrom receives every datagram).
    unsigned char* scratch() { return reinterpret_cast<unsigned char*>(recv_buffer.data()); }
    static constexpr std::size_t scratchBytes() { return Profile::recvBufferBytes; }

    // Worker thread: zero-length datagrams recvFrom has dropped since construction.
    std::uint64_t emptyDatagramsDropped() const { return emptyDatagrams; }

    // Worker thread, last act. Throws system_error "close". listen may follow.
    void close() { socket.close(); }

    // Control thread, after listen: the socket's descriptor (for fstat and the kernel's
    // per-socket statistics), or -1 when the socket is closed. Never read or receive on it.
    int descriptor() const {
        return socket.is_open() ? const_cast<boost::asio::ip::udp::socket&>(socket).native_handle() : -1;
    }

    // Control thread, after listen: the receive buffer the kernel granted (it reports
    // twice the clamped request), or 0 when the socket is closed.
    int grantedReceiveBufferBytes() const {
        if (!socket.is_open()) return 0;
        return grantedReceiveBuffer(const_cast<boost::asio::ip::udp::socket&>(socket).native_handle());
    }

protected:
    // The socket is made close-on-exec in the same call that creates it: a process the host
    // starts (MATLAB's system(), a `!` command, a thread of the host forking at any moment)
    // would otherwise inherit it, keep the port bound and a group joined after STOP, and
    // have the kernel queue datagrams for it. Boost.Asio's open() sets no such flag, so the
    // descriptor is made here and handed to Asio. Throws system_error "open" as open() does,
    // also when the socket is already open.
    void openCloseOnExec() {
        if (socket.is_open()) throw boost::system::system_error(boost::asio::error::already_open, "open");
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd < 0) throw boost::system::system_error(errno, boost::system::system_category(), "open");
        boost::system::error_code failed;
        socket.assign(boost::asio::ip::udp::v4(), fd, failed);
        if (failed) {
            ::close(fd);
            throw boost::system::system_error(failed, "open");
        }
    }

    // Joins the group on joinInterface (0: the card the routing table names for it). The
    // socket then takes the group's datagrams from that card only: by default Linux hands a
    // socket bound to a group the group's datagrams from every card on which anything on the
    // host is a member (and every card is a member of 224.0.0.1), which would make the card
    // that was named meaningless.
    void join(const boost::asio::ip::address& group) {
        const int fd = socket.native_handle();
        int all = 0;
        if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &all, sizeof all) != 0)
            throw boost::system::system_error(errno, boost::system::system_category(), "set_option");
        ip_mreqn request{};
        request.imr_multiaddr.s_addr = htonl(group.to_v4().to_uint());
        request.imr_address.s_addr = htonl(INADDR_ANY);
        request.imr_ifindex = static_cast<int>(joinInterface);
        if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0)
            throw boost::system::system_error(errno, boost::system::system_category(), "set_option");
    }

    boost::asio::io_context io_context;  // never run: all socket work is synchronous
    boost::asio::ip::udp::socket socket;
    boost::asio::ip::udp::endpoint sender_endpoint;  // sender of the last datagram; unread
    std::string addr;
    std::int16_t portno = 0;
    std::array<char, Profile::recvBufferBytes> recv_buffer{};
    // The next three are members of the client's documented layout that nothing reads: a
    // datagram's size is what a receive returns, a time-out is a receive that returns 0.
    std::uint64_t payloadSize = 0;
    bool hasAddr = false;
    bool timedOut = false;
    bool multicast = false;
    std::uint64_t emptyDatagrams = 0;  // worker thread only
    unsigned joinInterface = 0;        // control thread; 0: the routing table's choice
};

#if defined(SYNCUDP_PROFILE_PACKET)
using SyncClient = BasicSyncClient<PacketBuildProfile>;
#elif defined(SYNCUDP_PROFILE_STREAM)
using SyncClient = BasicSyncClient<StreamBuildProfile>;
#elif defined(SYNCUDP_PROFILE_NAVWATCH)
using SyncClient = BasicSyncClient<NavwatchProfile>;
#endif

}  // namespace UDP

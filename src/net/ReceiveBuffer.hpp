// The kernel receive buffer of a UDP socket: one way to ask for it and one warning when the
// kernel grants less, shared by every deliverable that asks (and by the tests and the
// benchmark's reference receiver, so they hold the buffer a module would get).
#pragma once

#include <sys/socket.h>

#include "base/Messages.hpp"

namespace UDP {

// Any thread that owns `fd`. Asks for `bytes` of receive buffer: SO_RCVBUFFORCE first,
// which only a process with CAP_NET_ADMIN may use and which is not clamped to
// net.core.rmem_max, then plain SO_RCVBUF, which the kernel clamps to that limit. Returns
// false only when both are refused (a closed or foreign descriptor); never throws.
inline bool requestReceiveBuffer(int fd, int bytes) {
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0) return true;
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

// The receive buffer the kernel reports for `fd` (twice what it set: the rest is its own
// bookkeeping), or 0 when it cannot be read.
inline int grantedReceiveBuffer(int fd) {
    int granted = 0;
    socklen_t length = sizeof granted;
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0) return 0;
    return granted;
}

// Control thread, once per START. Prints one line on standard error when half of what the
// kernel reports granted is less than the request, with the sysctl line that lifts the
// limit; nothing otherwise (nor for a request of 0, the kernel's default kept).
inline void warnOnSmallReceiveBuffer(const char* module, long long granted, long long requested) {
    if (requested <= 0 || granted / 2 >= requested) return;
    corvid::base::Messages::warn(corvid::base::Stream::err,
                                 "[%s] warning: the kernel granted a %lld-byte receive buffer of the %lld bytes "
                                 "asked for; raise the limit with: sysctl -w net.core.rmem_max=%lld\n",
                                 module, granted, requested, requested);
}

}  // namespace UDP

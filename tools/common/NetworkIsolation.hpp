// Tells whether this process runs in a private network namespace, where multicast cannot
// leave the machine. Senders and tests that send or join multicast check it first.
#pragma once

#include <string>

namespace netcheck {

// True when the process's own namespace has no interface but the loopback.
bool insideIsolatedNetwork();

// True when every interface of this namespace is the loopback, a bridge or a veth end: a
// namespace a test or benchmark built inside the private one. Senders use it only when
// asked (--allow-veth): a container's namespace looks the same, with a veth to the host.
bool onlyVethAndLoopback();

// True for 224.0.0.0/4; false for unicast and for text that is no IPv4 address.
bool isMulticastAddress(const std::string& address);

// The message a test prints when it skips for want of an isolated namespace.
const char* isolationSkipMessage();

}  // namespace netcheck

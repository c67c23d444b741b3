#include "TestSupport.hpp"

#include "MatlabDataArray.hpp"
#include "mex.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "matlabhost/Interrupt.hpp"

namespace testsupport {

namespace {
std::atomic<bool> interruptRaised{false};
bool testInterruptPending() noexcept { return interruptRaised.load(); }
}  // namespace

HostInterrupt::HostInterrupt() {
    interruptRaised = false;
    matlabhost::setInterruptQuery(&testInterruptPending);
}
HostInterrupt::~HostInterrupt() {
    matlabhost::setInterruptQuery(nullptr);
    interruptRaised = false;
}
void HostInterrupt::raise() { interruptRaised = true; }
void HostInterrupt::clear() { interruptRaised = false; }

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

std::uint16_t freeUdpPort() {
    // Ports below the kernel's ephemeral range (32768 up here), so that no sender's socket,
    // which the kernel binds to an ephemeral port on its first send, can take the port
    // between this check and the module's bind; and above the fixed ports the Octave
    // scripts lock by name (13251, 23251 to 23266). Each test process starts at a place of
    // its own, from its process id, and goes on from the port it handed out last: two test
    // processes that run side by side never probe the same ports first, so one cannot take
    // the port another checked and is about to bind.
    constexpr unsigned First = 24000, Count = 8000;
    static unsigned next = (static_cast<unsigned>(::getpid()) * 2654435761u) % Count;
    for (unsigned attempt = 0; attempt < Count; ++attempt) {
        const std::uint16_t port = static_cast<std::uint16_t>(First + next);
        next = (next + 1) % Count;
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0) throw std::runtime_error("socket");
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        local.sin_port = htons(port);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        ::close(fd);
        if (bound) return port;
    }
    throw std::runtime_error("no free UDP port from 24000 to 31999");
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string withoutReceiveBufferWarning(const std::string& log) {
    const std::string head = "] warning: the kernel granted a ";
    std::string kept;
    std::size_t from = 0;
    while (from < log.size()) {
        std::size_t end = log.find('\n', from);
        end = end == std::string::npos ? log.size() : end + 1;
        const std::string line = log.substr(from, end - from);
        if (line.find(head) == std::string::npos) kept += line;
        from = end;
    }
    return kept;
}

int udpSocketDescriptor(std::uint16_t port) {
    std::ifstream table("/proc/net/udp");
    std::string line, inode;
    std::getline(table, line);  // the column names
    while (inode.empty() && std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, node;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> node;
        const std::size_t colon = local.find(':');
        if (colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port) inode = node;
    }
    if (inode.empty()) return -1;
    const std::string target = "socket:[" + inode + "]";
    int found = -1;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] == '.') continue;
            char link[64] = {};
            const std::string path = std::string("/proc/self/fd/") + entry->d_name;
            const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
            if (n > 0 && target == std::string(link, static_cast<std::size_t>(n))) found = std::atoi(entry->d_name);
        }
        ::closedir(fds);
    }
    return found;
}

bool replaceSocketWithNonSocket(int descriptor) {
    if (descriptor < 0) return false;
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) return false;
    // The raw system call: ThreadSanitizer would otherwise (rightly) see the test's thread
    // touch a descriptor the worker owns. The fault is the test's own, made on purpose.
    const bool replaced = ::syscall(SYS_dup3, devNull, descriptor, 0) == descriptor;
    ::close(devNull);
    return replaced;
}

std::size_t procStatusKiB(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    const std::string prefix = std::string(field) + ":";
    std::size_t kib = 0;
    char line[256];
    while (status && std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, prefix.c_str(), prefix.size()) != 0) continue;
        if (std::sscanf(line + prefix.size(), " %zu kB", &kib) == 1) break;
    }
    if (status) std::fclose(status);
    return kib;
}

std::string raisedError(const std::function<void()>& call) {
    try {
        call();
    } catch (const matlab::engine::MATLABException& e) {
        return e.getMessageID() + ": " + e.getMessageText();
    } catch (const std::exception& e) {
        return std::string("(not a MATLAB error) ") + e.what();
    }
    return "(no error)";
}

bool readNumbers(const std::string& text, const std::string& pattern, std::vector<std::string>& numbers) {
    numbers.clear();
    std::size_t at = 0;   // in text
    std::size_t from = 0; // in pattern
    while (from <= pattern.size()) {
        const std::size_t field = pattern.find('%', from);
        const std::string literal = pattern.substr(from, field == std::string::npos ? std::string::npos : field - from);
        if (text.compare(at, literal.size(), literal) != 0) return false;
        at += literal.size();
        if (field == std::string::npos) return at == text.size();
        if (field + 1 >= pattern.size()) return false;
        const char kind = pattern[field + 1];
        from = field + 2;
        // Where the field ends: where the next literal begins (the end of text after a last field).
        const std::size_t nextField = pattern.find('%', from);
        const std::string next = pattern.substr(from, nextField == std::string::npos ? std::string::npos : nextField - from);
        const std::size_t end = next.empty() ? text.size() : text.find(next, at);
        if (end == std::string::npos) return false;
        const std::string value = text.substr(at, end - at);
        if (kind == 'n') {
            if (value.empty() || value.find_first_not_of("0123456789.") != std::string::npos) return false;
            numbers.push_back(value);
        } else if (kind != '*') {
            return false;
        }
        at = end;
    }
    return false;
}

double posixNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string charText(const matlab::data::Array& chars) {
    const matlab::data::CharArray text(chars);
    std::string out;
    for (char16_t c : text) out.push_back(static_cast<char>(c));
    return out;
}

}  // namespace testsupport

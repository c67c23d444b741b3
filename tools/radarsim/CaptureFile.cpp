#include "CaptureFile.hpp"

#include <pcap/pcap.h>

#include <stdexcept>

namespace radarsim {

CaptureFile::CaptureFile(const std::string& path) {
    char error[PCAP_ERRBUF_SIZE] = {};
    // Nanoseconds: libpcap scales microsecond files up, so both kinds keep their timing.
    pcap_ = pcap_open_offline_with_tstamp_precision(path.c_str(), PCAP_TSTAMP_PRECISION_NANO, error);
    if (!pcap_) {
        // libpcap names the file in some of its reasons ("x.pcap: No such file or directory").
        const std::string reason = error;
        throw std::runtime_error(reason.rfind(path, 0) == 0 ? reason : path + ": " + reason);
    }
    linkType_ = pcap_datalink(pcap_);
}

CaptureFile::~CaptureFile() { pcap_close(pcap_); }

std::string CaptureFile::linkTypeName() const {
    const char* name = pcap_datalink_val_to_name(linkType_);
    return name ? name : "number " + std::to_string(linkType_);
}

bool CaptureFile::next(CapturedFrame& frame) {
    if (!damage_.empty()) return false;
    pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    const int status = pcap_next_ex(pcap_, &header, &bytes);
    if (status == 1) {
        frame.bytes = bytes;
        frame.captured = header->caplen;
        frame.wire = header->len;
        frame.nanoseconds = static_cast<std::int64_t>(header->ts.tv_sec) * 1000000000 + header->ts.tv_usec;
        return true;
    }
    if (status != PCAP_ERROR_BREAK) damage_ = pcap_geterr(pcap_);
    return false;
}

}  // namespace radarsim

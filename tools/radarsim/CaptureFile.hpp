// Reads the frames of a capture file (pcap, or pcapng where libpcap reads it) one after the
// other, with their timestamps and their captured and wire lengths. Decoding the frames is
// UdpFrames' job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct pcap pcap_t;

namespace radarsim {

// One frame as the capture holds it. `bytes` stays valid until the next call of next().
struct CapturedFrame {
    const std::uint8_t* bytes = nullptr;
    std::size_t captured = 0;      // bytes in the file
    std::size_t wire = 0;          // bytes the frame had on the link
    std::int64_t nanoseconds = 0;  // capture time since 1970
};

// Single-threaded: one CaptureFile is read by the thread that opened it.
class CaptureFile {
public:
    // Opens `path`. Throws std::runtime_error with libpcap's reason when the file cannot be
    // opened or is no capture libpcap reads.
    explicit CaptureFile(const std::string& path);
    ~CaptureFile();
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // The link-layer type (DLT_*) of the capture's frames, and its name ("EN10MB").
    int linkType() const { return linkType_; }
    std::string linkTypeName() const;

    // The next frame; false at the end of the file. A file that ends inside a record, or
    // that cannot be read further, also ends the frames: damage() then says why.
    bool next(CapturedFrame& frame);
    const std::string& damage() const { return damage_; }

private:
    pcap_t* pcap_ = nullptr;
    int linkType_ = 0;
    std::string damage_;
};

}  // namespace radarsim

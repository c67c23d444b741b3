/*
 * Points descriptors 1 and 2 at unlinked temporary files, so that stdio, iostream and raw writes
 * are all caught, and returns the text. One class keeps the streams apart and can be read while
 * capturing; the other merges them and ends its capture at the first read.
 */
#include "matlabhost/testing/ModuleHarness.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace matlabhost {
namespace testing {

namespace {
void flushAll() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
}

int captureFile() {
    char name[] = "/tmp/modulecapture-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("cannot create a capture file");
    // The open descriptor keeps the nameless file alive; closing the last one frees it.
    unlink(name);
    return fd;
}

std::string readAll(int fd) {
    flushAll();
    std::string text;
    char chunk[65536];
    off_t offset = 0;
    for (;;) {
        // pread leaves the offset shared with the redirected stream alone, so later output still
        // appends. 70000 bytes arrive as 65536, then 4464; 0 ends the loop.
        ssize_t n = pread(fd, chunk, sizeof chunk, offset);
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
        offset += n;
    }
    return text;
}
}  // namespace

OutputCapture::OutputCapture() {
    flushAll();
    fileOut_ = captureFile();
    fileErr_ = captureFile();
    savedOut_ = dup(STDOUT_FILENO);
    savedErr_ = dup(STDERR_FILENO);
    dup2(fileOut_, STDOUT_FILENO);
    dup2(fileErr_, STDERR_FILENO);
    active_ = true;
}

OutputCapture::~OutputCapture() {
    stop();
    close(fileOut_);
    close(fileErr_);
}

std::string OutputCapture::out() const { return readAll(fileOut_); }
std::string OutputCapture::err() const { return readAll(fileErr_); }

void OutputCapture::stop() {
    if (!active_) return;
    // Text still buffered belongs to the capture, so it must leave before the descriptors switch
    // back.
    flushAll();
    dup2(savedOut_, STDOUT_FILENO);
    dup2(savedErr_, STDERR_FILENO);
    close(savedOut_);
    close(savedErr_);
    active_ = false;
}

MergedOutputCapture::MergedOutputCapture() {
    flushAll();
    file_ = captureFile();
    savedOut_ = dup(STDOUT_FILENO);
    savedErr_ = dup(STDERR_FILENO);
    // Both descriptors share one file offset, so neither stream overwrites the other.
    dup2(file_, STDOUT_FILENO);
    dup2(file_, STDERR_FILENO);
}

MergedOutputCapture::~MergedOutputCapture() {
    text();
    close(file_);
}

std::string MergedOutputCapture::text() {
    flushAll();
    if (savedOut_ >= 0) {
        dup2(savedOut_, STDOUT_FILENO);
        dup2(savedErr_, STDERR_FILENO);
        close(savedOut_);
        close(savedErr_);
        // -1 marks the capture as ended: later calls only reread the file.
        savedOut_ = savedErr_ = -1;
    }
    return readAll(file_);
}

}  // namespace testing
}  // namespace matlabhost

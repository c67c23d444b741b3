// The recording's file: created new (never through a link, never over an existing file),
// written one whole 8192-byte record at a time.
//
// Why: a name checked first and opened later can be taken in between, by another process
// recording in the same minute or by a planted symbolic link that would send the stream to
// wherever it points. Creating with O_CREAT | O_EXCL | O_NOFOLLOW makes the check and the
// creation one step: a name that exists in any form (a file, a link, a dangling link) is
// skipped for the next suffix. A write the disk cuts short (full, or over the process's file
// size limit) is cut back to the last whole record, so a reader never meets a torn record.
// A file deleted while it records (its folder removed) would take every later record into
// an unlinked file that nobody can open: every LinkCheckEvery records the file's link count
// is read (one fstat), and a file with none fails the write as a missing one would. A file
// that never got one whole record is removed when it is closed: an empty recording holds
// nothing to read, and on a full disk every START would otherwise leave one more.
//
// Threads: open and close on the MATLAB thread while no producer runs; writeRecord on the
// producer only. No buffer: every record goes to the operating system as it comes.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvid {
namespace sdr {
namespace pulsetap {

class DataFile {
public:
    // Records between two looks at the file's link count: at the radar's 20,000 datagrams/s
    // a deleted file is noticed within about 13 ms, for one fstat per 2 MB written.
    static constexpr unsigned LinkCheckEvery = 256;

    DataFile() = default;
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;
    ~DataFile() { close(); }

    // Creates DIR/KORV_<stamp>.dat, or the first of DIR/KORV_<stamp>_2.dat, _3 ... that does
    // not exist, with mode 0644 (before the umask). A relative DIR is taken from the current
    // folder, and path() is absolute either way. False with errno set when no file could be
    // created; path() is then the name that failed.
    bool open(const std::string& directory, const std::string& stamp) {
        close();
        std::string folder = directory;
        if (folder.empty() || folder[0] != '/') {
            char here[4096];
            if (::getcwd(here, sizeof here)) folder = std::string(here) + "/" + folder;
        }
        const std::string base = folder + "/KORV_" + stamp;
        // Bounded: 10,000 recordings in one minute is far beyond any real use.
        for (int counter = 1; counter <= 10000; ++counter) {
            path_ = counter == 1 ? base + ".dat" : base + "_" + std::to_string(counter) + ".dat";
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd_ >= 0) {
                whole_ = 0;
                sinceLinkCheck_ = 0;
                opener_ = ::getpid();
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    bool is_open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // Producer. Writes `length` bytes as one record. False when the system refused part of
    // it (errno says why): the file is then cut back to its last whole record. Also false,
    // with errno ENOENT, once the file turns out to have been deleted (the record went into
    // the unlinked file; nothing later reaches a name).
    bool writeRecord(const void* bytes, std::size_t length) {
        const char* at = static_cast<const char*>(bytes);
        std::size_t left = length;
        while (left > 0) {
            const ssize_t n = ::write(fd_, at, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                const int reason = n < 0 ? errno : ENOSPC;
                if (left != length) {
                    // Best effort: the record already failed and `reason` says why. glibc
                    // marks ftruncate warn_unused_result, which a (void) cast does not quiet.
                    if (::ftruncate(fd_, whole_) != 0) { /* the cut is all that was left to try */ }
                    (void)::lseek(fd_, whole_, SEEK_SET);
                }
                errno = reason;
                return false;
            }
            at += n;
            left -= static_cast<std::size_t>(n);
        }
        whole_ += static_cast<off_t>(length);
        if (++sinceLinkCheck_ == LinkCheckEvery) {
            sinceLinkCheck_ = 0;
            struct stat status;
            if (::fstat(fd_, &status) == 0 && status.st_nlink == 0) {
                errno = ENOENT;
                return false;
            }
        }
        return true;
    }

    // Whole records in the file. The producer while it records; anyone once it stopped
    // writing (joined, or after a failed write that it has handed over).
    std::uint64_t wholeRecords(std::size_t recordBytes) const {
        return static_cast<std::uint64_t>(whole_) / recordBytes;
    }

    // Closes the file; one without a whole record is removed first, but only by the process
    // that created it (a child the host forked runs this at its exit too) and only while its
    // name still names this file (nothing put there since is ever removed).
    void close() {
        if (fd_ < 0) return;
        if (whole_ == 0 && ::getpid() == opener_) {
            struct stat open {}, named {};
            if (::fstat(fd_, &open) == 0 && ::lstat(path_.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
                open.st_ino == named.st_ino)
                (void)::unlink(path_.c_str());
        }
        ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    pid_t opener_ = 0;  // the process that created the file
    off_t whole_ = 0;  // bytes of whole records in the file
    unsigned sinceLinkCheck_ = 0;  // records written since the link count was last read
    std::string path_;
};

}  // namespace pulsetap
}  // namespace sdr
}  // namespace corvid

// Tells the process that created a module object from a child forked off it.
//
// Why: a host that forks (Octave's fork(), a fork() before exec) gives the child a copy of
// the module's memory, but none of its worker threads and none of the memory marked
// MADV_DONTFORK (the queue blocks, src/base/ReadyBlockQueue.hpp). Octave's child even runs the normal exit path,
// which unloads the module: joining a worker there waits for a thread that does not exist,
// and freeing the queue reads blocks the child never got. So a child inherits no duty: its
// unload releases nothing it does not own, joins nothing and returns at once (the process
// is ending; its copies of the descriptors close with it).
#pragma once

#include <sys/types.h>
#include <unistd.h>

namespace corvid {
namespace base {

class OwnerProcess {
public:
    OwnerProcess() : pid_(::getpid()) {}
    // True in the process that created this object, false in a child forked from it.
    bool isThisProcess() const { return ::getpid() == pid_; }
    // The process that created this object.
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

}  // namespace base
}  // namespace corvid

// navwatch: watches the navigation unit. It joins the IMU's multicast group, keeps the
// latest 56-byte record on a listener thread and hands it to MATLAB as struct fields.
//
//   navwatch(1), navwatch('START')          open the socket, start the listener
//   [status, s] = navwatch(2, s), ('TIME', s)  0 = new record in s, 1 = nothing new, 2 = time-out
//   navwatch(0), navwatch('STOP')           end the listener and release it
//
// Design: MATLAB's thread runs every command, one at a time, and owns the thread handle
// and the time-out count. START has `worker` (src/net/Worker.hpp) configure `client` and
// open its socket before it starts the listener; from then on the listener alone touches `client`, and closes the socket as
// its last act. The listener and TIME share the latest record under one mutex (see
// navwatch.cpp for who writes which module-level variable). No MATLAB array ever reaches
// the listener. The destructor ends a running listener before `client` goes away.
#pragma once

#include <cstdint>
#include <string>

#include "MatlabDataArray.hpp"
#include "NavwatchCommands.hpp"
#include "base/Messages.hpp"
#include "base/OwnerProcess.hpp"
#include "mex.hpp"
#include "mexutil/CallArguments.hpp"
#include "mexutil/ErrorReporter.hpp"
#include "net/Worker.hpp"
#include "net/syncudp.hpp"

class MexFunction : public matlab::mex::Function {
public:
    // Command codes and names: NavwatchCommands.hpp.

    MexFunction();
    // MATLAB's thread (module unload). Ends a running listener first: at most one receive
    // wait (1 s) plus one 50 ms pause. Then puts the module-level state back to its values
    // at load. Prints nothing itself; never throws.
    ~MexFunction() override;

    // Defined in the entry source (navwatch_mex.cpp): hands the call's arrays to run().
    void operator()(matlab::mex::ArgumentList outputs, matlab::mex::ArgumentList inputs) override;
    // MATLAB's thread. Runs one command (NavwatchCommands.hpp) through the module's
    // guarded call (mexutil/GuardedCall.hpp): socket errors ("open", "bind", ...) leave as
    // navwatch:network, a short argument list as navwatch:argumentIndex; TIME raises
    // navwatch:wrongClass, navwatch:tooFewFields and navwatch:emptyStruct for a struct it
    // cannot fill, and navwatch:notStarted when it is asked for outputs with no listener.
    void run(mexutil::Outputs outputs, mexutil::Inputs inputs);

    // Datagrams too short for a record (empty ones too) that the listener dropped since the
    // last START. Any thread.
    std::uint64_t droppedLength() const;

    // MATLAB's thread. Quiet: START's and STOP's lines, the record line of every TIME and
    // "Timeout" are not printed from the next line on; warnings (a listener that ended on
    // its own, a socket error) still are. Starts as PULSETAP_QUIET says.
    void setQuiet(bool quiet) { messages.setQuiet(quiet); }

    // Every line the module and its listener print (the destructor joins the listener
    // before this goes).
    corvid::base::Messages messages;

    matlab::data::ArrayFactory factory;
    std::uint32_t cipcount = 0;  // of the module's documented member set; nothing reads it
    UDP::SyncClient client;
    std::string addr = "224.0.0.1";  // the IMU's multicast group
    std::int32_t port = 55555;       // handed to the client as its low 16 bits
    // SET_INTERFACE's card for the next START (a name or an IPv4 address); empty: the
    // routing table's choice.
    std::string interfaceSetting;

private:
    // The process that loaded the module: a forked child's unload joins nothing.
    corvid::base::OwnerProcess owner;
    // The listener's life (set-up, listen or close, counters, thread, stop and join) over
    // the module-level stop flag, counters and consumer_thread (navwatch.cpp).
    UDP::Worker<UDP::SyncClient> worker;

    void start(const mexutil::ErrorReporter& errors);
    void stop();
    void time(mexutil::Outputs outputs, mexutil::Inputs inputs, const mexutil::ErrorReporter& errors);
};

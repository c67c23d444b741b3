// The one error path of every module, whichever host runs it: each MexFunction's call runs
// its command inside guardedCall, which turns every failure into a MATLAB error with an
// identifier of the form module:reason, raised through the engine as every other error is.
// So MATLAB and Octave users see the same identifiers and texts; a host adapter only
// converts.
//
// Contract: MATLAB's thread. Before anything else, in a process other than the one that
// loaded the module (a forked child) it raises `<module>:forkedChild`: the body never runs
// there, so it touches no queue block, joins no thread and sends nothing. Then it runs
// body(), which reads the command (mexutil::commandOf) and runs it. What escapes the body
// becomes:
// - a MATLABException (the module's own errors, raised through the engine): unchanged;
// - ArgumentIndexError (an index past the end of the views): `<module>:argumentIndex`,
//   MATLAB's wording "ArgumentList index out of range." and what the call gave and the
//   command needs;
// - boost::system::system_error (a socket): `<module>:network`, its text and a hint where
//   one helps;
// - std::bad_alloc: `<module>:outOfMemory`, with the module's text (what bounds memory);
// - matlab::data::InvalidArrayTypeException (a wrong class met by the Data API):
//   `<module>:wrongClass`;
// - any other std::exception: `<module>:failed` with its text.
#pragma once

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <cstdint>
#include <new>
#include <string>

#include "MatlabDataArray.hpp"
#include "base/OwnerProcess.hpp"
#include "mexutil/CallArguments.hpp"
#include "mexutil/CommandNames.hpp"
#include "mexutil/ErrorReporter.hpp"
#include "mex.hpp"

namespace mexutil {

namespace detail {
inline std::string plural(std::size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// MATLAB's text, then what the call gave and what the command reached for.
inline std::string argumentIndexText(const ArgumentIndexError& e) {
    std::string text = e.what();
    if (e.outputs)
        text += " The call asked for " + plural(e.size, "output") + "; this command assigns " +
                std::to_string(e.index + 1) + ".";
    else
        text += " The call gave " + plural(e.size, "input") + "; this command needs " + std::to_string(e.index + 1) +
                ".";
    return text;
}

// The socket's own text, and what to do about it where the cause is a common one.
inline std::string networkText(const boost::system::system_error& e) {
    std::string text = e.what();
    const boost::system::error_code code = e.code();
    if (code == boost::asio::error::address_in_use)
        text += " (another socket holds this port: another MATLAB or Octave session, a module loaded beside this "
                "one, or a process forked from this one; `ss -ulpn` names the process that holds it)";
    else if (code == boost::asio::error::already_open)
        text += " (the acquisition is running: STOP it before the next START)";
    else if (code == boost::system::errc::address_not_available)
        text += " (the address is none of this machine's: SET_LISTENING_ADDR takes a multicast group or a local "
                "address)";
    else if (code == boost::system::errc::permission_denied && text.compare(0, 5, "bind:") == 0)
        text += " (ports below 1024 need privilege: root, or the capability CAP_NET_BIND_SERVICE; listen on a "
                "port from 1024 up, such as 13251, and have the sender send there)";
    else if (code == boost::asio::error::no_such_device)
        text += " (no interface routes the multicast group: the machine needs a route for 224.0.0.0/4, or "
                "SET_INTERFACE names the card to join it on)";
    return text;
}
}  // namespace detail

// `outOfMemoryText()` gives the outOfMemory error's text (what ran out and what bounds the
// module's memory); it is called only then.
template <typename OutOfMemoryText, typename Body>
void guardedCall(const ErrorReporter& errors, const corvid::base::OwnerProcess& owner, OutOfMemoryText&& outOfMemoryText,
                 Body&& body) {
    const std::string& module = errors.module();
    if (!owner.isThisProcess())
        errors.raise("forkedChild", module + " belongs to the process that loaded it (" +
                                        std::to_string(owner.pid()) + "); this process (" +
                                        std::to_string(::getpid()) +
                                        ") is a child forked from it, where its acquisition does not run. "
                                        "`clear " + module + "` here, and the next call loads it afresh.");
    try {
        body();
    } catch (const matlab::engine::MATLABException&) {
        throw;
    } catch (const ArgumentIndexError& e) {
        errors.raise("argumentIndex", detail::argumentIndexText(e));
    } catch (const boost::system::system_error& e) {
        errors.raise("network", detail::networkText(e));
    } catch (const std::bad_alloc&) {
        // The host's memory ran out (an array, a copy of one): an error MATLAB can report,
        // never a bare allocation failure.
        errors.raise("outOfMemory", outOfMemoryText());
    } catch (const matlab::data::InvalidArrayTypeException& e) {
        errors.raise("wrongClass", std::string("an argument is of the wrong class: ") + e.what());
    } catch (const std::exception& e) {
        errors.raise("failed", e.what());
    }
}

// A module's call by its command table: guardedCall around reading the command (commandOf,
// so the fork check still comes first) and dispatch(command). An outOfMemory error names the
// command and then `memoryBound`, what bounds the module's memory (empty: nothing to say).
template <typename Dispatch>
void guardedCommand(const ErrorReporter& errors, const corvid::base::OwnerProcess& owner, const Inputs& inputs,
                    const CommandTable& table, const std::string& memoryBound, Dispatch&& dispatch) {
    CommandCode command = 0;
    bool read = false;
    guardedCall(
        errors, owner,
        [&] {
            std::string text = "out of memory while running " +
                               (read ? "command " + table.nameOf(command) : std::string("the call"));
            if (!memoryBound.empty()) text += "; " + memoryBound;
            return text;
        },
        [&] {
            command = commandOf(errors, inputs, table);
            read = true;
            dispatch(command);
        });
}

}  // namespace mexutil

// navwatch's commands, declared as every module declares its commands
// (mexutil/CommandNames.hpp): the codes 0 to 2 and the commands that exist by name only, in
// one enum, and the names in the order the module's messages list them. Any other code
// does nothing.
#pragma once

#include "mexutil/CommandNames.hpp"

namespace corvid {
namespace sdr {
namespace navwatch {

// Element 0 of input 0, as numbers; by name only from QUIET on (no number reaches them).
enum Command : mexutil::CommandCode {
    STOP = 0,
    START = 1,
    TIME = 2,
    QUIET = mexutil::nameOnly(0),          // src/mexutil/QuietCommand.hpp
    SET_INTERFACE = mexutil::nameOnly(1),  // the card the next START joins on (src/mexutil/InterfaceCommand.hpp)
};

// The names (any case); another name is navwatch:unknownCommand.
constexpr mexutil::CommandName commandNames[] = {
    {"STOP", STOP}, {"START", START}, {"TIME", TIME}, {"QUIET", QUIET}, {"SET_INTERFACE", SET_INTERFACE},
};
static_assert(mexutil::distinct(commandNames), "every navwatch command has a name and a code of its own");

}  // namespace navwatch
}  // namespace sdr
}  // namespace corvid

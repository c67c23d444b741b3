// pulsetap's commands, for both builds, declared as every module declares its commands
// (mexutil/CommandNames.hpp): the codes 0 to 9 (the stream build has no 9) and the
// commands that exist by name only, in one enum; the packet build's names, and the stream
// build's, which are the same without START_FILE_WX.
//
// A debug build may define DEBUG as a macro (-DDEBUG); the enumerator of that name is
// declared with the macro set aside and the macro is put back afterwards. A source that
// names the enumerator itself sets the macro aside the same way around that code.
#pragma once

#include "mexutil/CommandNames.hpp"

#pragma push_macro("DEBUG")
#undef DEBUG

namespace corvid {
namespace sdr {
namespace pulsetap {

// Element 0 of input 0, as numbers; by name only from SKIP_TO_LIVE on (no number reaches them).
enum Command : mexutil::CommandCode {
    STOP = 0,
    START = 1,
    INIT_PRI_UAS = 2,
    GET_UAS_CIP = 3,
    INIT_PRI_WX = 4,
    GET_WX_CIP = 5,
    SET_LISTENING_ADDR = 6,
    START_FILE = 7,
    DEBUG = 8,
    START_FILE_WX = 9,  // packet build only
    SKIP_TO_LIVE = mexutil::nameOnly(0),
    QUIET = mexutil::nameOnly(1),          // src/mexutil/QuietCommand.hpp
    SET_INTERFACE = mexutil::nameOnly(2),  // src/mexutil/InterfaceCommand.hpp
    LAST_CIP = mexutil::nameOnly(3),       // the last PRI or CIP a request delivered, as a struct
};

// The names of the packet build, in the order its messages list them.
constexpr mexutil::CommandName packetBuildNames[] = {
    {"STOP", STOP},
    {"START", START},
    {"INIT_PRI_UAS", INIT_PRI_UAS},
    {"GET_UAS_CIP", GET_UAS_CIP},
    {"INIT_PRI_WX", INIT_PRI_WX},
    {"GET_WX_CIP", GET_WX_CIP},
    {"SET_LISTENING_ADDR", SET_LISTENING_ADDR},
    {"START_FILE", START_FILE},
    {"DEBUG", DEBUG},
    {"START_FILE_WX", START_FILE_WX},
    {"SKIP_TO_LIVE", SKIP_TO_LIVE},
    {"QUIET", QUIET},
    {"SET_INTERFACE", SET_INTERFACE},
    {"LAST_CIP", LAST_CIP},
};
static_assert(mexutil::distinct(packetBuildNames), "every pulsetap command has a name and a code of its own");

// The names of the stream build: no START_FILE_WX (its 9 does nothing, as every unknown code).
constexpr auto streamBuildNames = mexutil::without(packetBuildNames, START_FILE_WX);

}  // namespace pulsetap
}  // namespace sdr
}  // namespace corvid

#pragma pop_macro("DEBUG")

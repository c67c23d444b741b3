// pulsetap's commands, for both builds: the codes 0 to 9 (the stream build has no 9), the
// names each build takes, and the commands that exist by name only.
//
// A debug build may define DEBUG as a macro (-DDEBUG); the enumerator of that name is
// declared with the macro set aside and the macro is put back afterwards. A source that
// names the enumerator itself sets the macro aside the same way around that code.
#pragma once

#include <cstdint>

#include "mexutil/CommandNames.hpp"

#pragma push_macro("DEBUG")
#undef DEBUG

namespace pulsetapcommands {

// Element 0 of input 0, as numbers.
enum Command : std::int32_t {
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
};

// By name only (no number reaches them).
constexpr mexutil::CommandCode SKIP_TO_LIVE = mexutil::nameOnly(0);
constexpr mexutil::CommandCode QUIET = mexutil::nameOnly(1);  // src/mexutil/QuietCommand.hpp
constexpr mexutil::CommandCode SET_INTERFACE = mexutil::nameOnly(2);  // src/mexutil/InterfaceCommand.hpp
// The last PRI or CIP a request delivered, as a struct (both builds).
constexpr mexutil::CommandCode LAST_CIP = mexutil::nameOnly(4);

// The names of the packet build.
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

// The names of the stream build (no START_FILE_WX: its 9 does nothing, as every unknown code).
constexpr mexutil::CommandName streamBuildNames[] = {
    {"STOP", STOP},
    {"START", START},
    {"INIT_PRI_UAS", INIT_PRI_UAS},
    {"GET_UAS_CIP", GET_UAS_CIP},
    {"INIT_PRI_WX", INIT_PRI_WX},
    {"GET_WX_CIP", GET_WX_CIP},
    {"SET_LISTENING_ADDR", SET_LISTENING_ADDR},
    {"START_FILE", START_FILE},
    {"DEBUG", DEBUG},
    {"SKIP_TO_LIVE", SKIP_TO_LIVE},
    {"QUIET", QUIET},
    {"SET_INTERFACE", SET_INTERFACE},
    {"LAST_CIP", LAST_CIP},
};

}  // namespace pulsetapcommands

#pragma pop_macro("DEBUG")


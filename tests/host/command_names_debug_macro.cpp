// Built with -DDEBUG=1, as a debug build of a module may be: the command header must compile
// and leave the macro as it found it.
#include "mexutil/PulsetapCommands.hpp"

static_assert(DEBUG == 1, "the header puts the DEBUG macro back");

const mexutil::CommandName* debugBuildPacketNames = corvid::sdr::pulsetap::packetBuildNames;
std::size_t debugBuildPacketNameCount = sizeof corvid::sdr::pulsetap::packetBuildNames / sizeof(mexutil::CommandName);

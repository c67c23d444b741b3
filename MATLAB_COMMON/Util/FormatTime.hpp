// The time stamp in a recording's file name: "%Y%m%d_%H%M" (20200704_1305 for 4 July 2020,
// 13:05:59). Formats the value as given; callers pass UTC.
#pragma once

#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace corvid {
namespace sdr {
namespace pulsetap {

std::string FormatTime(boost::posix_time::ptime now);

}  // namespace pulsetap
}  // namespace sdr
}  // namespace corvid

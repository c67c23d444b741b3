#include "FormatTime.hpp"

#include <locale>
#include <sstream>

#include <boost/date_time/posix_time/posix_time_io.hpp>

namespace corvid {
namespace sdr {
namespace pulsetap {

std::string FormatTime(boost::posix_time::ptime now) {
    // The locale takes ownership of the facet and deletes it with the last copy.
    auto* facet = new boost::posix_time::time_facet("%Y%m%d_%H%M");
    std::ostringstream text;
    text.imbue(std::locale(text.getloc(), facet));
    text << now;
    return text.str();
}

}  // namespace pulsetap
}  // namespace sdr
}  // namespace corvid

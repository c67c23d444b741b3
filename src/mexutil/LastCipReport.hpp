// LAST_CIP's struct, in both builds of pulsetap: the fields they share (command, kind,
// mode, the receive times, their source, how far behind live) in the same order and with
// the same names, and each build's own counts in their place (after mode) and at the end.
//
// MATLAB's thread.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "MatlabDataArray.hpp"
#include "base/DeliveryRecord.hpp"

namespace mexutil {

using LastCipField = std::pair<const char*, matlab::data::Array>;

inline matlab::data::StructArray lastCipReport(matlab::data::ArrayFactory& factory,
                                               const corvid::base::DeliveryRecord& record,
                                               std::initializer_list<LastCipField> counts,
                                               std::initializer_list<LastCipField> atEnd) {
    std::vector<LastCipField> fields = {
        {"command", factory.createCharArray(record.command)},
        {"kind", factory.createCharArray(record.kind)},
        {"mode", factory.createCharArray(record.mode)},
    };
    fields.insert(fields.end(), counts.begin(), counts.end());
    fields.emplace_back("firstReceived", factory.createScalar(record.firstReceived()));
    fields.emplace_back("lastReceived", factory.createScalar(record.lastReceived()));
    fields.emplace_back("timeSource", factory.createCharArray(corvid::base::DeliveryTimeSource));
    fields.emplace_back("secondsBehind", factory.createScalar(record.secondsBehind()));
    fields.insert(fields.end(), atEnd.begin(), atEnd.end());
    std::vector<std::string> names;
    for (const LastCipField& field : fields) names.emplace_back(field.first);
    matlab::data::StructArray report = factory.createStructArray({1, 1}, names);
    for (LastCipField& field : fields) report[0][field.first] = std::move(field.second);
    return report;
}

}  // namespace mexutil

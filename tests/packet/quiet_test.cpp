// A quiet packet build: no progress line of the module or of its collector, while every
// warning is still printed and every error still raised.
#include <stdlib.h>

#include <string>

#include "PacketTestSupport.hpp"

namespace md = matlab::data;
namespace ps = corvid::sdr::pulsetap;
using corvid::sdr::PriLenInt16s;
using matlabhost::testing::MergedOutputCapture;
using matlabhost::testing::OutputCapture;
using packettest::sendPackets;

namespace {

class Quiet : public packettest::PulsetapTest {};

// Every command, the collector's start and stop, a give-up; a sequence break and a datagram
// of the wrong length are the warnings.
TEST_F(Quiet, ASessionPrintsItsWarningsOnly) {
    module->setQuiet(true);
    module->giveUpWithoutPackets = std::chrono::milliseconds(100);
    MergedOutputCapture log;
    call(ps::SET_LISTENING_ADDR, 0, {factory.createScalar("127.0.0.1")});
    call(ps::START, 0);
    radarsim::Schedule schedule;
    schedule.firstSeq = 100;
    schedule.badLengthEvery = 50;
    sendPackets(port, schedule, 101);
    waitForQueue(101);
    module->lastSeq = 5;  // so that packet 100 is a break
    call(ps::INIT_PRI_UAS, 2, {doubleArray(PriLenInt16s)});
    call(ps::GET_UAS_CIP, 6, {int16Array(ps::UasCipInt16s, 1)});
    call(ps::INIT_PRI_WX, 2, {doubleArray(PriLenInt16s)});  // nothing queued: gives up
    call(ps::DEBUG, 1);
    call(ps::STOP, 0);
    EXPECT_EQ(testsupport::withoutReceiveBufferWarning(log.text()),
              "\r(packetcollector) packet mismatch?  Expected 27840 and received 27839\n"
              "discontinuity at: 100, last was: 5\n");
}

TEST_F(Quiet, ErrorsAreStillRaised) {
    module->setQuiet(true);
    OutputCapture capture;
    try {
        call(ps::INIT_PRI_UAS, 2, {int16Array(PriLenInt16s, 1)});
        ADD_FAILURE() << "a wrong class passed";
    } catch (const matlab::engine::MATLABException& e) {
        EXPECT_EQ(e.getMessageID(), "pulsetap:badArgument");
    }
    capture.stop();
    EXPECT_EQ(capture.out() + capture.err(), "");
}

// PULSETAP_QUIET is read when the module loads; setQuiet changes it either way.
TEST_F(Quiet, StartsAsPulsetapQuietSaysAndSwitchesBothWays) {
    struct Case {
        const char* variable;  // null: unset
        const char* atLoad;    // what DEBUG prints before any switch
    };
    const Case cases[] = {{nullptr, "MEX: Debug #8\n"}, {"0", "MEX: Debug #8\n"}, {"1", ""}};
    for (const Case& c : cases) {
        if (c.variable)
            setenv("PULSETAP_QUIET", c.variable, 1);
        else
            unsetenv("PULSETAP_QUIET");
        module.reset();  // one module object at a time, as the host loads it
        module = std::make_unique<MexFunction>();
        unsetenv("PULSETAP_QUIET");
        const auto debugPrints = [&] {
            OutputCapture capture;
            call(ps::DEBUG, 0);
            capture.stop();
            return capture.out() + capture.err();
        };
        const std::string name = c.variable ? c.variable : "(unset)";
        EXPECT_EQ(debugPrints(), c.atLoad) << name;
        module->setQuiet(true);
        EXPECT_EQ(debugPrints(), "") << name;
        module->setQuiet(false);
        EXPECT_EQ(debugPrints(), "MEX: Debug #8\n") << name;
    }
}

// QUIET by name: on with no setting or true/1, off with false/0; with an output it returns the
// setting before the call. A setting that is not 0 or 1 is refused and changes nothing.
TEST_F(Quiet, ByNameSwitchesAndReturnsTheSettingBefore) {
    const auto debugPrints = [&] {
        OutputCapture capture;
        call(ps::DEBUG, 0);
        capture.stop();
        return capture.out() + capture.err();
    };
    const auto quiet = [&](std::vector<md::Array> setting) {
        const auto out = call(factory.createScalar("quiet"), 1, std::move(setting));
        return md::TypedArray<double>(out[0])[0];
    };
    EXPECT_EQ(quiet({}), 0.0);
    EXPECT_EQ(debugPrints(), "");
    EXPECT_EQ(quiet({factory.createScalar(false)}), 1.0);
    EXPECT_EQ(debugPrints(), "MEX: Debug #8\n");
    EXPECT_EQ(quiet({factory.createScalar(1.0)}), 0.0);
    EXPECT_EQ(debugPrints(), "");
    EXPECT_EQ(quiet({factory.createScalar<std::int8_t>(0)}), 1.0);
    EXPECT_EQ(debugPrints(), "MEX: Debug #8\n");

    const md::Array refused[] = {factory.createScalar(2.0), factory.createArray<double>({1, 2}, {1, 1}),
                                 factory.createScalar("yes"), factory.createScalar(0.5)};
    for (const md::Array& setting : refused) {
        try {
            call(factory.createScalar("QUIET"), 0, {setting});
            ADD_FAILURE() << "a setting other than 0 or 1 passed";
        } catch (const matlab::engine::MATLABException& e) {
            EXPECT_EQ(e.getMessageID(), "pulsetap:badArgument");
        }
        EXPECT_EQ(debugPrints(), "MEX: Debug #8\n");
    }
}

}  // namespace

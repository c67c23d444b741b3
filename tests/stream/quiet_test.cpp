// A quiet stream build: no progress line of the module or of its producer, while every
// warning is still printed and a recording that cannot be opened still raises its warning.
#include <stdlib.h>

#include <string>

#include "StreamFixture.hpp"
#include "TestSupport.hpp"
#include "matlabhost/EngineAccess.hpp"

namespace streamtest {
namespace {

using matlabhost::EngineAccess;
using matlabhost::testing::MergedOutputCapture;
using matlabhost::testing::OutputCapture;

class Quiet : public StreamFixture {
protected:
    void SetUp() override {
        setenv("PULSETAP_DATA_DIR", missingFolder, 1);
        StreamFixture::SetUp();
    }
    void TearDown() override {
        StreamFixture::TearDown();
        unsetenv("PULSETAP_DATA_DIR");
    }
    static constexpr const char* missingFolder = "/nonexistent-pulsetap-folder";
};

// Every command, the producer's start and stop, a PRI search with all its lines, a give-up;
// the recording that cannot be opened and a short datagram are the warnings.
TEST_F(Quiet, ASessionPrintsItsWarningsOnly) {
    module->setQuiet(true);
    module->giveUpAfter = std::chrono::milliseconds(100);
    MergedOutputCapture log;
    command(SET_LISTENING_ADDR, {factory.createScalar("127.0.0.1"), factory.createScalar<double>(port)});
    command(START_FILE);
    const std::uint16_t shortDatagram[50] = {};
    ASSERT_TRUE(sender->send(shortDatagram, sizeof shortDatagram));
    // A marker block in datagram 6, after the discard: the UAS search prints all its lines.
    sendDatagrams(positionStream(14, [](std::int64_t g) { return g >= 6 * 4096 && g < 6 * 4096 + 16; }));
    EXPECT_EQ(request(INIT_PRI_UAS, Uas_Pri).status, 1);
    EXPECT_EQ(request(GET_UAS_CIP, Uas_Cip).status, 0);  // gives up
    command(DEBUG, {}, 1);
    command(STOP);
    const std::string text = testsupport::withoutReceiveBufferWarning(log.text());
    const std::string warning = "Warning: START_FILE: cannot open the data file " + std::string(missingFolder) +
                                "/KORV_";
    const std::string reason = " (No such file or directory); acquisition goes on without recording "
                               "(PULSETAP_DATA_DIR names the folder)\n";
    const std::string shortLine = "\r[pulsetap] datagram size mismatch?  Expected 8192 and received 100 (1 dropped)\n";
    EXPECT_EQ(text.substr(0, 10 + warning.size()), "open fail\n" + warning) << text;
    const auto at = text.find(reason);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.substr(at + reason.size()), shortLine) << text;
    EXPECT_EQ(EngineAccess::lastWarningId(*module->getEngine()), "pulsetap:recordingNotOpened");
}

// The warning comes after START has done its work: the acquisition runs without a file.
TEST_F(Quiet, ARecordingThatCannotBeOpenedWarnsOnceAndAcquisitionGoesOn) {
    struct Case {
        double code;
        const char* command;  // as the warning names it
    };
    const Case cases[] = {{START_FILE, "START_FILE"}, {START, "START"}};  // START records after START_FILE
    for (const Case& c : cases) {
        EngineAccess::clearLastWarning(*module->getEngine());
        OutputCapture capture;
        command(c.code);
        sendDatagrams(positionStream(2, [](std::int64_t) { return false; }));
        capture.stop();
        EXPECT_EQ(capture.out(), "File requested\nopen fail\n") << c.command;
        EXPECT_EQ(EngineAccess::lastWarningId(*module->getEngine()), "pulsetap:recordingNotOpened") << c.command;
        EXPECT_EQ(EngineAccess::lastWarningText(*module->getEngine()).rfind(std::string(c.command) + ": cannot open", 0),
                  0u)
            << EngineAccess::lastWarningText(*module->getEngine());
        EXPECT_EQ(queued(), 2u) << c.command;
        EXPECT_EQ(counters()["recording"], 0) << c.command;
        OutputCapture stopping;
        stop();
    }
}

TEST_F(Quiet, ErrorsAreStillRaised) {
    module->setQuiet(true);
    start();
    OutputCapture capture;
    try {
        command(INIT_PRI_UAS, {factory.createArray<std::int16_t>({Uas_Pri, 1})}, 2);
        ADD_FAILURE() << "a wrong class passed";
    } catch (const matlab::engine::MATLABException& e) {
        EXPECT_EQ(e.getMessageID(), "pulsetap:badArgument");
    }
    capture.stop();
    EXPECT_EQ(capture.out() + capture.err(), "");
    stop();
}

TEST_F(Quiet, StartsAsPulsetapQuietSays) {
    struct Case {
        const char* variable;  // null: unset
        const char* debugPrints;
    };
    const Case cases[] = {{nullptr, "MEX: Debug #8\n"}, {"1", ""}};
    for (const Case& c : cases) {
        if (c.variable)
            setenv("PULSETAP_QUIET", c.variable, 1);
        else
            unsetenv("PULSETAP_QUIET");
        module.reset();  // one module object at a time, as the host loads it
        module = std::make_unique<MexFunction>(queueCapacity_);
        unsetenv("PULSETAP_QUIET");
        OutputCapture capture;
        command(DEBUG, {}, 1);
        capture.stop();
        EXPECT_EQ(capture.out() + capture.err(), c.debugPrints) << (c.variable ? c.variable : "(unset)");
    }
}

}  // namespace
}  // namespace streamtest

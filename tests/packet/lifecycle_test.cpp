// Commands, start and stop, unload, and bad input.
#include <dirent.h>

#include <thread>


#include "PacketTestSupport.hpp"

namespace md = matlab::data;
namespace ps = corvid::sdr::pulsetap;
using corvid::sdr::PriLenInt16s;
using matlabhost::testing::OutputCapture;
using matlabhost::testing::isSet;
using packettest::scalar;
using packettest::sendPackets;

namespace {

class Lifecycle : public packettest::PulsetapTest {};

std::size_t threadCount() {
    std::size_t n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++n;
        closedir(dir);
    }
    return n;
}

const std::string stopLines = "MEX: trying to stop\nslept\n";
// What STOP prints of the collector it stops, on the MATLAB thread.
const std::string collectorStopLines =
    "(packetcollector) trying to stop\n(packetcollector) slept\n(packetcollector) joined with consumer thread\n"
    "(packetcollector) joining thread\n(packetcollector) deleting thread\n";

// Unload ends the listener within one receive wait (0.1 s), then the queue's tending
// thread, and frees the queue's blocks.
#if defined(SANITIZER_BUILD)
constexpr double unloadLimitSeconds = 30;
#else
constexpr double unloadLimitSeconds = 1;
#endif

}  // namespace

TEST_F(Lifecycle, UnknownCodesAndStartFileDoNothing) {
    for (std::int32_t code : {7, 10, -1, 2147483647}) {
        OutputCapture capture;
        const auto outputs = call(code, 1);
        capture.stop();
        EXPECT_FALSE(isSet(outputs[0])) << code;
        EXPECT_EQ(capture.out() + capture.err(), "") << code;
    }
    OutputCapture capture;
    call(ps::DEBUG);
    capture.stop();
    EXPECT_EQ(capture.out(), "MEX: Debug #8\n");
}

TEST_F(Lifecycle, BeforeAnyStartTheModuleAnswersAsStopped) {
    OutputCapture capture;
    auto outputs = call(ps::INIT_PRI_UAS, 2, {doubleArray(PriLenInt16s, 4)});
    EXPECT_EQ(scalar(outputs[0]), 0.0) << "nothing delivered: status 0";
    for (double v : md::TypedArray<double>(outputs[1])) ASSERT_EQ(v, 4.0);
    // Its needs still come first: a wrong array is the error, not the stopped state.
    EXPECT_EQ(testsupport::raisedError([&] { call(ps::INIT_PRI_UAS, 2, {int16Array(PriLenInt16s, 4)}); })
                  .rfind("pulsetap:badArgument: INIT_PRI_UAS needs a double array", 0),
              0u);
    // The requests return nothing: asked for outputs, they say why; asked for none, they
    // return. That answer needs no argument, so it comes before any of them is checked: an
    // array of the wrong class and size gets it too.
    for (const auto& request : {std::pair<std::int32_t, std::string>{ps::GET_UAS_CIP, "GET_UAS_CIP"},
                                {ps::INIT_PRI_WX, "INIT_PRI_WX"}, {ps::GET_WX_CIP, "GET_WX_CIP"}}) {
        const std::int32_t code = request.first;
        const std::string& name = request.second;
        for (const md::Array& given : {md::Array(int16Array(ps::UasCipInt16s, 1)), md::Array(doubleArray(1, 0))}) {
            EXPECT_EQ(testsupport::raisedError([&] { call(code, 6, {given}); }),
                      "pulsetap:notStarted: " + name +
                          " returns nothing before START (or after STOP): start the acquisition first with "
                          "pulsetap(1)");
            EXPECT_TRUE(call(code, 0, {given}).empty());
        }
    }
    call(ps::STOP);
    capture.stop();
    EXPECT_EQ(capture.err(), "setting outputs in INITIAL PRI\n" + stopLines + "count: 0\n");
    EXPECT_EQ(capture.out(), "");
}

TEST_F(Lifecycle, StopPrintsEveryStepInOrderAndReleasesTheCollector) {
    start();
    OutputCapture capture;
    call(ps::STOP);
    capture.stop();
    const packettest::LinesByThread lines = packettest::linesByThread(capture.err());
    EXPECT_EQ(lines.matlab, stopLines + collectorStopLines + "count: 0\n");
    EXPECT_EQ(lines.listener, "(packetcollector) listener exiting? 1 \n");
    EXPECT_EQ(module->packetCollector, nullptr);

    // After STOP: INIT_PRI_UAS answers unchanged with status 0; the others set nothing.
    OutputCapture after;
    auto outputs = call(ps::INIT_PRI_UAS, 2, {doubleArray(PriLenInt16s, 9)});
    EXPECT_EQ(scalar(outputs[0]), 0.0);
    EXPECT_EQ(md::TypedArray<double>(outputs[1])[0], 9.0);
    EXPECT_EQ(testsupport::raisedError([&] { call(ps::GET_UAS_CIP, 6, {int16Array(ps::UasCipInt16s, 1)}); })
                  .rfind("pulsetap:notStarted: GET_UAS_CIP returns nothing", 0),
              0u);
    call(ps::STOP);  // a second STOP has no collector to stop
    after.stop();
    EXPECT_EQ(after.err(), "setting outputs in INITIAL PRI\n" + stopLines + "count: 0\n");
}

// The new collector binds the port the running one holds: a unicast port takes one socket,
// so it can only receive once the running collector has stopped and closed its socket.
TEST_F(Lifecycle, StartWhileRunningStopsTheRunningCollectorFirst) {
    start();
    sendPackets(port, radarsim::Schedule{}, 5);
    waitForQueue(5);
    OutputCapture capture;
    call(ps::START_FILE_WX);  // as START, from MATLAB's side
    capture.stop();
    EXPECT_TRUE(module->Wx_file);
    EXPECT_EQ(queued(), 0u) << "a new collector with a new queue";
    radarsim::Schedule schedule;
    schedule.firstSeq = 100;
    sendPackets(port, schedule, 5);
    waitForQueue(5);
    EXPECT_EQ(module->packetCollector->counters.datagramsReceived.load(), 5u) << "only the new packets";
    const packettest::LinesByThread lines = packettest::linesByThread(capture.err());
    const std::string address = "127.0.0.1:" + std::to_string(port);
    const std::string stopThenStart = stopLines + collectorStopLines + "count: 0\n" +
                                      "\n\n(packetcollector) new collector for: " + address +
                                      "\n(packetcollector) new queue?\n[pulsetap] attempting to start\n"
                                      "(packetcollector) listener starting " + address + "\n";
    EXPECT_EQ(lines.matlab.substr(0, stopThenStart.size()), stopThenStart);
    EXPECT_EQ(lines.matlab.find("[pulsetap] backlog bound: ", stopThenStart.size()), stopThenStart.size())
        << lines.matlab;
    EXPECT_EQ(lines.listener, "(packetcollector) listener exiting? 1 \n(packetcollector) consumer_thread starting \n")
        << "the old listener ended before the new one began";
}

TEST_F(Lifecycle, FailedStartLeavesTheModuleStopped) {
    struct Case {
        const char* address;
        const char* interfaceName;  // SET_INTERFACE's card, as it stands at START
        const char* errorText;      // start of the error's text
    };
    // A card that went between SET_INTERFACE and START is refused before anything starts.
    for (const Case& c : {Case{"10.0.224.1", "", "pulsetap:network: bind"},
                          Case{"224.0.0.10", "nosuch0", "pulsetap:badInterface: START: SET_INTERFACE named a card"}}) {
        OutputCapture capture;
        call(ps::SET_LISTENING_ADDR, 1, {factory.createScalar(c.address)});
        module->interfaceSetting = c.interfaceName;
        const std::string error = testsupport::raisedError([&] { call(ps::START); });
        EXPECT_EQ(error.rfind(c.errorText, 0), 0u) << error;
        EXPECT_EQ(module->packetCollector, nullptr);
        EXPECT_EQ(testsupport::raisedError([&] { call(ps::GET_WX_CIP, 2, {int16Array(ps::WxCipInt16s, 1)}); })
                      .rfind("pulsetap:notStarted: ", 0),
                  0u)
            << "stopped after a failed START";
        capture.stop();
        EXPECT_EQ(capture.out(), "\nset addr\n");
    }
}

TEST_F(Lifecycle, SetListeningAddrTakesEffectAtTheNextStart) {
    REQUIRE_ISOLATED_NETWORK();
    start();
    call(ps::SET_LISTENING_ADDR, 1, {factory.createScalar("224.0.0.10")});
    EXPECT_EQ(module->packetCollector->address, "127.0.0.1") << "the running collector keeps its address";
    start();  // stops the unicast collector, starts on the group
    sendPackets(port, radarsim::Schedule{}, 3, "224.0.0.10");
    waitForQueue(3);
}

TEST_F(Lifecycle, UnloadWhileRunningEndsTheListenerPromptly) {
    start();
    // Counted while running: sanitizers may add a helper thread of their own at any time.
    const std::size_t running = threadCount();
    // The listener, the tending thread and its helpers.
    const std::size_t made = 1 + module->packetCollector->queue->tendingThreads();
    ASSERT_GE(made, 2u);
    OutputCapture quiet;
    const auto begin = std::chrono::steady_clock::now();
    module.reset();
    const double seconds = testsupport::secondsSince(begin);
    quiet.stop();
    EXPECT_LT(seconds, unloadLimitSeconds);
    EXPECT_EQ(threadCount(), running - made) << "the listener or the queue's tending threads outlived the module";
}

TEST_F(Lifecycle, AReceiveErrorEndsTheListenerAndLeavesTheModuleUsable) {
    start();
    sendPackets(port, radarsim::Schedule{}, 3);
    waitForQueue(3);
    OutputCapture capture;
    ASSERT_TRUE(testsupport::replaceSocketWithNonSocket(testsupport::udpSocketDescriptor(port)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return module->packetCollector->done.load(); },
                                       std::chrono::seconds(10)))
        << "the listener went on after its receive failed";
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return capture.err().find("(packetcollector) listener exiting? 1") != std::string::npos; },
        std::chrono::seconds(5)));
    capture.stop();
    EXPECT_NE(capture.err().find("(packetcollector) receive failed, listener ends: receive_from: "), std::string::npos)
        << capture.err();
    EXPECT_EQ(queued(), 3u) << "the packets taken before the error stay available";
    module->firstPacket = false;  // each INIT_PRI_UAS takes exactly one packet
    OutputCapture quiet;
    auto initPri = [&] { return call(ps::INIT_PRI_UAS, 2, {doubleArray(PriLenInt16s)}); };
    for (int k = 0; k < 3; ++k) EXPECT_EQ(scalar(initPri()[0]), 1.0) << "packet " << k;
    const std::string halted = testsupport::raisedError([&] { initPri(); });
    EXPECT_EQ(halted.rfind("pulsetap:halted: INIT_PRI_UAS returns nothing: collection halted because its receive "
                           "failed: receive_from: ",
                           0),
              0u)
        << halted;
    // Halted it returns nothing, as the other requests do, before it looks at its array.
    EXPECT_EQ(testsupport::raisedError([&] { call(ps::INIT_PRI_UAS, 2, {int16Array(1, 1)}); })
                  .rfind("pulsetap:halted: INIT_PRI_UAS returns nothing", 0),
              0u);
    call(factory.createCharArray("SKIP_TO_LIVE"), 0);  // a new listener on the same address
    quiet.stop();
    sendPackets(port, radarsim::Schedule{}, 2);
    waitForQueue(2);
    EXPECT_EQ(figure("collecting"), 1);
    stop();
    start();  // the module (and its host) carry on: STOP and START work as ever
    sendPackets(port, radarsim::Schedule{}, 2);
    waitForQueue(2);
}

TEST_F(Lifecycle, BadInputsFailClearlyBeforeAnyPacketIsTaken) {
    start();
    sendPackets(port, radarsim::Schedule{}, 3);
    waitForQueue(3);
    struct Case {
        std::int32_t code;
        md::Array input;
        const char* id;
        const char* text;  // part of the message
    };
    const Case cases[] = {
        {ps::INIT_PRI_UAS, int16Array(PriLenInt16s, 1), "pulsetap:badArgument", "INIT_PRI_UAS needs a double array"},
        {ps::INIT_PRI_UAS, doubleArray(PriLenInt16s - 1), "pulsetap:arrayTooSmall", "at least 6928 elements"},
        {ps::GET_UAS_CIP, doubleArray(10), "pulsetap:badArgument", "GET_UAS_CIP needs an int16 array"},
        {ps::GET_UAS_CIP, int16Array(ps::UasCipInt16s - 1, 1), "pulsetap:arrayTooSmall", "at least 1108480"},
        {ps::INIT_PRI_WX, int16Array(PriLenInt16s, 1), "pulsetap:badArgument", "INIT_PRI_WX needs a double array"},
        {ps::INIT_PRI_WX, doubleArray(100), "pulsetap:arrayTooSmall", "at least 6928"},
        {ps::GET_WX_CIP, int16Array(ps::WxCipInt16s - 1, 1), "pulsetap:arrayTooSmall", "at least 207840"},
        {ps::SET_LISTENING_ADDR, factory.createCharArray("127.0.0.2"), "pulsetap:badArgument", "must be text"},
        {ps::SET_LISTENING_ADDR, factory.createScalar(md::String(u"caf\u00e9")), "pulsetap:nonAscii", "ASCII"},
    };
    for (const Case& c : cases) {
        try {
            call(c.code, 6, {c.input});
            ADD_FAILURE() << "no error for code " << c.code;
        } catch (const matlab::engine::MATLABException& e) {
            EXPECT_EQ(e.getMessageID(), c.id) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
        EXPECT_EQ(queued(), 3u) << "code " << c.code << " took a packet";
    }
    for (std::int32_t code : {ps::INIT_PRI_UAS, ps::GET_UAS_CIP, ps::INIT_PRI_WX, ps::GET_WX_CIP})
        EXPECT_EQ(testsupport::raisedError([&] { call(code, 6); }),
                  "pulsetap:argumentIndex: ArgumentList index out of range. The call gave 1 input; this command "
                  "needs 2.")
            << "missing input, code " << code;
    EXPECT_EQ(testsupport::raisedError([&] { matlabhost::testing::call(*module, 1, {}); }),
              "pulsetap:noCommand: pulsetap needs a command as its first input: a code or a name (STOP, START, "
              "INIT_PRI_UAS, GET_UAS_CIP, INIT_PRI_WX, GET_WX_CIP, SET_LISTENING_ADDR, START_FILE, DEBUG, "
              "START_FILE_WX, SKIP_TO_LIVE, QUIET, SET_INTERFACE, LAST_CIP), for example pulsetap(1) or pulsetap('START')");
    EXPECT_EQ(queued(), 3u);
    EXPECT_EQ(module->addr, "127.0.0.1");
}

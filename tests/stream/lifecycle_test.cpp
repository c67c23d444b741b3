// Start, stop, unload and the commands around them; bad input fails before any datagram is
// taken.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <ostream>

#include "StreamFixture.hpp"
#include "TestSupport.hpp"

namespace streamtest {
namespace {

// What STOP writes to standard error in these tests, matched whole or as a prefix. The last line
// is the UAS CIPs delivered, so this text fits only runs that delivered none; a run that takes
// three ends with "count: 3".
const char* const Stop_Lines =
    "MEX: trying to stop\nslept\njoined with consumer thread\njoining thread\ndeleting thread\ncount: 0\n";

// Reduces a failure to the error's identifier, for tests that don't pin the message. The
// MATLABException handler must stand before the std::exception one, which would otherwise take it
// and lose the identifier. The "other: " prefix keeps a foreign exception from matching an
// expected identifier.
std::string errorId(const std::function<void()>& action) {
    try {
        action();
    } catch (const matlab::engine::MATLABException& e) {
        return e.getMessageID();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "(no error)";
}

// Two outputs are asked for, yet an unknown code neither raises an error nor sets the first one,
// prints nothing and starts no producer thread.
TEST_F(StreamFixture, UnknownCodesDoNothing) {
    for (double code : {9.0, -1.0}) {
        matlabhost::testing::OutputCapture capture;
        const auto outputs = command(code, {}, 2);
        capture.stop();
        EXPECT_FALSE(matlabhost::testing::isSet(outputs[0])) << code;
        EXPECT_EQ(capture.out() + capture.err(), "") << code;
    }
    EXPECT_EQ(corvid::sdr::pulsetap::consumer_thread, nullptr);
}

// Two rounds, because a STOP with nothing to join must leave the state fit for another STOP as
// well as for a START. The text is the same with and without a producer, so only the checks on the
// queue and the thread pointer show what the last STOP did.
TEST_F(StreamFixture, StopWithoutAProducerOnlyReports) {
    for (int round = 0; round < 2; ++round) {
        matlabhost::testing::OutputCapture capture;
        stop();
        capture.stop();
        EXPECT_EQ(capture.err(), Stop_Lines);
    }
    // And a full cycle afterwards still works.
    start();
    sendDatagrams(positionStream(1, [](std::int64_t) { return false; }));
    matlabhost::testing::OutputCapture capture;
    stop();
    capture.stop();
    EXPECT_EQ(capture.err(), Stop_Lines);
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(corvid::sdr::pulsetap::consumer_thread, nullptr);
}

// Walks through the whole failure: the producer halts and reports once, the queued datagrams can
// still be requested, the request after them raises the stored reason, and both SKIP_TO_LIVE and
// STOP with START bring collection back.
TEST_F(StreamFixture, AReceiveErrorStopsAcquisitionAndLeavesTheModuleUsable) {
    start();
    sendDatagrams(positionStream(2, [](std::int64_t) { return false; }));
    matlabhost::testing::OutputCapture capture;
    // Swapping what the descriptor refers to makes the producer's own receive call fail, without
    // touching the producer's code or state.
    ASSERT_TRUE(testsupport::replaceSocketWithNonSocket(testsupport::udpSocketDescriptor(port)));
    ASSERT_TRUE(testsupport::waitUntil([] { return corvid::sdr::pulsetap::done.load(); }, std::chrono::seconds(10)))
        << "the producer went on after its receive failed";
    // The done flag alone doesn't prove that the message is out, so the capture stays open until
    // the end of the line has arrived; stopping it earlier could cut the text checked below.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return capture.err().find("acquisition stopped\n") != std::string::npos; }, std::chrono::seconds(5)));
    capture.stop();
    EXPECT_NE(capture.err().find("[pulsetap] receive failed: receive_from: "), std::string::npos) << capture.err();
    EXPECT_EQ(capture.err().find("receive failed", capture.err().find("receive failed") + 1), std::string::npos)
        << "reported once";
    EXPECT_EQ(queued(), 2u) << "what was queued before the error stays";
    matlabhost::testing::OutputCapture quiet;
    // A UAS CIP of 1067520 samples needs 261 datagrams, so two can't fill it: status is 0, but the
    // samples that were there are handed out. Index 2 * 4096 - 1 = 8191 is the last sample of the
    // second datagram.
    const Result partial = request(GET_UAS_CIP, Uas_Cip);
    EXPECT_EQ(partial.status, 0);
    EXPECT_EQ(partial.samples[2 * 4096 - 1], asSample(positionValue(2 * 4096 - 1))) << "both datagrams handed out";
    // The request above emptied the queue. Only now, with nothing left to hand out, does a request
    // raise the halted error instead of returning a partial result.
    const std::string halted = testsupport::raisedError([&] { request(GET_UAS_CIP, Uas_Cip); });
    EXPECT_EQ(halted.rfind("pulsetap:halted: GET_UAS_CIP returns nothing: collection halted because its receive "
                           "failed: receive_from: ",
                           0),
              0u)
        << halted;
    command(factory.createCharArray("SKIP_TO_LIVE"));  // a new producer on the same address
    quiet.stop();
    sendDatagrams(positionStream(1, [](std::int64_t) { return false; }));
    EXPECT_EQ(counters()["collecting"], 1);
    stop();
    start();  // the module (and its host) carry on: STOP and START work as ever
    sendDatagrams(positionStream(1, [](std::int64_t) { return false; }));
}

TEST_F(StreamFixture, RequestsBeforeStartReturnNothingAndSayWhyWhenOutputsAreAsked) {
    // The first element names the pair type, and the bare braces after it take that type.
    for (const auto& named : {std::pair<double, std::string>{2.0, "INIT_PRI_UAS"}, {3.0, "GET_UAS_CIP"},
                              {4.0, "INIT_PRI_WX"}, {5.0, "GET_WX_CIP"}}) {
        const double code = named.first;
        const std::string& name = named.second;
        EXPECT_EQ(testsupport::raisedError([&] { request(code, 10); }),
                  "pulsetap:notStarted: " + name +
                      " returns nothing before START (or after STOP): start the acquisition first with pulsetap(1)");
        // With no outputs asked, the same call returns quietly. Ten doubles are too few for any of
        // the four requests and the wrong class for the CIPs, so this also shows that neither the
        // size nor the class is complained about before START.
        EXPECT_TRUE(command(code, {factory.createArray<double>({10, 1})}, 0).empty()) << name;
    }
}

// START while running restarts, as the packet build and navwatch do: STOP's lines and its
// drop of the backlog, then a new producer on the same port.
TEST_F(StreamFixture, StartWhileRunningStopsTheProducerAndStartsANewOne) {
    start();
    sendDatagrams(positionStream(2, [](std::int64_t) { return false; }));
    // Without a backlog here, the empty queue checked after the restart would prove nothing.
    ASSERT_EQ(queued(), 2u);
    matlabhost::testing::OutputCapture capture;
    EXPECT_EQ(testsupport::raisedError([&] { start(); }), "(no error)");
    capture.stop();
    const std::string err = capture.err();
    // Calling rfind with position 0 tests for a prefix. START may add lines of its own after
    // STOP's, such as the backlog bound or the receive buffer warning, so the whole text isn't
    // compared.
    EXPECT_EQ(err.rfind("MEX: trying to stop\nslept\njoined with consumer thread\njoining thread\n"
                        "deleting thread\ncount: 0\n", 0), 0u) << err;
    EXPECT_EQ(capture.out(), "No File\n");
    ASSERT_NE(corvid::sdr::pulsetap::consumer_thread, nullptr);
    EXPECT_EQ(queued(), 0u) << "the backlog went with the stopped acquisition";
    sendDatagrams(positionStream(3, [](std::int64_t) { return false; }));
    EXPECT_EQ(queued(), 3u);
}

TEST_F(StreamFixture, SetListeningAddrTakesEffectAtTheNextStart) {
    start();
    // A second port is needed because the fixture's sender keeps sending to the first one. That
    // lets the test tell the running acquisition's address from the newly set one.
    const std::uint16_t newPort = testsupport::freeUdpPort();
    matlabhost::testing::OutputCapture capture;
    // The port goes in as an int32 here and as a double in other tests; both classes are accepted.
    command(SET_LISTENING_ADDR, {factory.createScalar("127.0.0.1"), factory.createScalar<std::int32_t>(newPort)});
    capture.stop();
    EXPECT_EQ(capture.out(), "\nset addr\n");
    sendDatagrams(positionStream(1, [](std::int64_t) { return false; }));  // still the old port
    stop();
    start();
    // The fixture's sender still aims at the old port, so the new one gets its own. STOP dropped
    // the datagram queued before, so the one waited for below can only have come through the new
    // port.
    netcheck::UdpSender other("127.0.0.1", newPort);
    const std::vector<std::uint16_t> one(4096, 5);
    ASSERT_TRUE(other.send(one.data(), 8192));
    EXPECT_TRUE(waitQueued(1));
}

// Multicast is chosen by the address's class at each START: a group is joined, and a
// unicast address after it is listened on as unicast again (joining it would fail).
TEST_F(StreamFixture, AGroupAddressIsJoinedAndAUnicastOneAfterItIsNot) {
    REQUIRE_ISOLATED_NETWORK();
    const std::vector<std::uint16_t> two = positionStream(2, [](std::int64_t) { return false; });
    command(SET_LISTENING_ADDR, {factory.createScalar("239.10.20.31"), factory.createScalar<std::int32_t>(port)});
    start();
    // A sender of its own, addressed to the group: the fixture's sender reaches the unicast
    // address only and would not show that the group was joined.
    netcheck::UdpSender group("239.10.20.31", port);
    for (int d = 0; d < 2; ++d) ASSERT_TRUE(group.send(two.data() + d * Samples_Per_Datagram, Datagram_Bytes));
    EXPECT_TRUE(waitQueued(2));
    stop();

    command(SET_LISTENING_ADDR, {factory.createScalar("127.0.0.1"), factory.createScalar<std::int32_t>(port)});
    EXPECT_EQ(testsupport::raisedError([&] { start(); }), "(no error)");
    sendDatagrams(two);
    EXPECT_EQ(queued(), 2u);
}

// The host must be able to fork (Octave's system()) with the module loaded: at load, while
// acquiring and after STOP (the queue's blocks are kept out of children).
TEST_F(StreamFixture, TheHostCanStillForkWithTheModuleLoaded) {
    // The child leaves through _exit, so it runs none of the test program's exit handlers and
    // flushes no copied output buffers. Its exit status is collected only to reap it; what counts
    // is whether fork itself succeeds.
    auto forks = [] {
        const pid_t child = fork();
        if (child == 0) _exit(0);
        if (child < 0) return false;
        int status = 0;
        waitpid(child, &status, 0);
        return true;
    };
    EXPECT_TRUE(forks()) << "at load";
    start();
    EXPECT_TRUE(forks()) << "while acquiring";
    stop();
    EXPECT_TRUE(forks()) << "after STOP, with the fresh queue";
}

TEST_F(StreamFixture, UnloadWhileRunningJoinsTheProducer) {
    start();
    ASSERT_NE(corvid::sdr::pulsetap::consumer_thread, nullptr);
    // Destroying the module must end and join the producer thread. The thread pointer and the
    // output file are namespace variables, not members, so they can still be read after the module
    // is gone.
    module.reset();
    EXPECT_EQ(corvid::sdr::pulsetap::consumer_thread, nullptr);
    EXPECT_FALSE(corvid::sdr::pulsetap::mOut.is_open());
}

// A queue of two datagrams, so that the third one finds it full and halts the producer.
class SmallQueue : public StreamFixture {
protected:
    SmallQueue() : StreamFixture(2) {}
};

TEST_F(SmallQueue, StartInTheHaltedStateStopsFirst) {
    start();
    sendDatagrams(positionStream(2, [](std::int64_t) { return false; }));
    const std::vector<std::uint16_t> one(4096, 5);
    // Sent directly and awaited through the done flag, because this datagram is never queued and a
    // wait for the queue to grow would not end well.
    ASSERT_TRUE(sender->send(one.data(), 8192));
    ASSERT_TRUE(testsupport::waitUntil([] { return corvid::sdr::pulsetap::done.load(); }, std::chrono::seconds(10)));
    matlabhost::testing::OutputCapture capture;
    start();
    capture.stop();
    // The producer thread had already ended, yet START still goes through the full STOP first. Two
    // datagrams are 16384 bytes, which the bound line shows as 0 MB.
    EXPECT_EQ(capture.err(), std::string(Stop_Lines) + "[pulsetap] backlog bound: 2 datagrams (0 MB), the queue's capacity\n");
    EXPECT_EQ(capture.out(), "No File\n");
    EXPECT_EQ(queued(), 0u) << "the backlog of the halted run is gone";
    sendDatagrams(positionStream(1, [](std::int64_t) { return false; }));
}

// The expected length is 8192 bytes, or 4096 samples. The datagram of 8190 bytes is one sample
// short and is dropped; the one of 10000 bytes holds 5000 samples and is queued with its first
// 4096.
TEST_F(StreamFixture, ShortDatagramsAreDroppedAndLongOnesCut) {
    start();
    std::vector<std::uint16_t> longer(5000, 3);
    // Index 4095 is the last sample that is kept and 4096 the first that is cut. Distinct values
    // on each side of the cut show where it falls.
    longer[4095] = 11;
    longer[4096] = 0;
    matlabhost::testing::OutputCapture capture;
    ASSERT_TRUE(sender->send(longer.data(), 8190));
    ASSERT_TRUE(sender->send(longer.data(), 10000));
    // The short datagram was sent first, so once the long one is queued the short one has been
    // dealt with and its counter needs no wait of its own.
    ASSERT_TRUE(waitQueued(1));
    capture.stop();
    EXPECT_EQ(corvid::sdr::pulsetap::shortDatagrams.load(), 1u);
    // The exact match also shows that the long datagram prints no mismatch line.
    EXPECT_EQ(capture.out(), "\r[pulsetap] datagram size mismatch?  Expected 8192 and received 8190 (1 dropped)\n");
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(module->queue->front()->data[4095], 11);
}

// Bad input while acquiring: the error comes before any datagram is taken.
struct BadInput {
    const char* name;
    double code;
    // A function rather than ready arrays, because the parameter list is built before any fixture,
    // and so its array factory, exists.
    std::function<std::vector<md::Array>(md::ArrayFactory&)> inputs;
    const char* id;
};
// Found by googletest through the type's namespace; without it a failing case would be printed as
// the raw bytes of the struct.
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class BadInputs : public StreamFixture, public ::testing::WithParamInterface<BadInput> {};

// PRI requests take double arrays and CIP requests int16 ones. The two class cases have the right
// size, so only the class is wrong; the four size cases have the right class and are one element
// short, such as 6671 where a UAS PRI needs 6672.
INSTANTIATE_TEST_SUITE_P(
    Requests, BadInputs,
    ::testing::Values(
        BadInput{"UasPriInt16", 2, [](md::ArrayFactory& f) { return std::vector<md::Array>{f.createArray<std::int16_t>({6672, 1})}; },
                 "pulsetap:badArgument"},
        BadInput{"UasCipDouble", 3, [](md::ArrayFactory& f) { return std::vector<md::Array>{f.createArray<double>({1067520, 1})}; },
                 "pulsetap:badArgument"},
        BadInput{"UasPriTooSmall", 2, [](md::ArrayFactory& f) { return std::vector<md::Array>{f.createArray<double>({6671, 1})}; },
                 "pulsetap:arrayTooSmall"},
        BadInput{"UasCipTooSmall", 3, [](md::ArrayFactory& f) { return std::vector<md::Array>{f.createArray<std::int16_t>({1067519, 1})}; },
                 "pulsetap:arrayTooSmall"},
        BadInput{"WxPriTooSmall", 4, [](md::ArrayFactory& f) { return std::vector<md::Array>{f.createArray<double>({16995, 1})}; },
                 "pulsetap:arrayTooSmall"},
        BadInput{"WxCipTooSmall", 5, [](md::ArrayFactory& f) { return std::vector<md::Array>{f.createArray<std::int16_t>({2039519, 1})}; },
                 "pulsetap:arrayTooSmall"},
        BadInput{"MissingArray", 4, [](md::ArrayFactory&) { return std::vector<md::Array>{}; }, "pulsetap:argumentIndex"},
        BadInput{"UnknownCommandName", 0, [](md::ArrayFactory&) { return std::vector<md::Array>{}; }, "pulsetap:unknownCommand"}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

TEST_P(BadInputs, FailBeforeAnyDatagramIsTaken) {
    start();
    sendDatagrams(positionStream(3, [](std::int64_t) { return false; }));
    const BadInput& c = GetParam();
    auto inputs = c.inputs(factory);
    const std::string id = errorId([&] {
        // This case passes a command name where the others pass a code, so it is picked out by its
        // own name and its code of 0 goes unused. Renaming the row without changing this test
        // would send code 0 instead.
        if (std::string(c.name) == "UnknownCommandName") {
            matlabhost::testing::call(*module, 2, {factory.createScalar("FETCH")});
            return;
        }
        command(c.code, std::move(inputs), 2);
    });
    EXPECT_EQ(id, c.id);
    // A request that got past its checks would have started emptying the queue, so three datagrams
    // left means the input was refused first.
    EXPECT_EQ(queued(), 3u);
}

TEST_F(StreamFixture, SetListeningAddrChecksItsInputs) {
    const auto addrError = [&](std::vector<md::Array> inputs) {
        return testsupport::raisedError([&] { command(SET_LISTENING_ADDR, std::move(inputs)); });
    };
    // Run after each refusal, to hold the rule that address and port change together or not at
    // all.
    const auto unchanged = [&](const std::string& what) {
        EXPECT_EQ(module->addr, "127.0.0.1") << what;
        EXPECT_EQ(module->port, port) << what;
    };
    // The port is valid here and in the next check, so only the address can be what is refused:
    // first for being a char array instead of a string, then for a character outside ASCII.
    EXPECT_EQ(errorId([&] { command(SET_LISTENING_ADDR, {factory.createCharArray("127.0.0.1"), factory.createScalar(1.0)}); }),
              "pulsetap:badArgument");
    EXPECT_EQ(errorId([&] { command(SET_LISTENING_ADDR, {factory.createScalar(u"127.0.0.\u00e9"), factory.createScalar(1.0)}); }),
              "pulsetap:nonAscii");
    // Address texts that are no dotted IPv4 address: each message quotes the text and says
    // what is wrong with it after the rule.
    const std::string rule = "pulsetap:badArgument: SET_LISTENING_ADDR takes a dotted IPv4 address, four numbers "
                             "from 0 to 255 joined by dots";
    // Each pair holds the text given and a fragment that the message must contain, so the
    // different causes can't collapse into one general message.
    const std::pair<const char*, const char*> badAddresses[] = {
        {"", "the text given is empty"},
        {"localhost", "\"localhost\" is a host name, and names are not looked up: give the address itself (for "
                      "localhost: \"127.0.0.1\")"},
        {"radar.local", "\"radar.local\" is a host name"},
        {"999.1.1.1", "\"999.1.1.1\" has a number above 255 (\"999\")"},
        {"256.0.0.1", "above 255"},
        {"127.0.0.1:13251", "\"127.0.0.1:13251\" has a port in it: give the address alone (the port is "
                            "SET_LISTENING_ADDR's next input"},
        {"::1", "IPv6"},
        {"1.2.3", "\"1.2.3\" is not four numbers joined by dots"},
        {"1.2.3.4.5", "not four numbers"},
        {"1.2.3.", "not four numbers"},
        {" 1.2.3.4", "not four numbers"},
        {"010.0.0.1", "leading zero (\"010\")"},
    };
    for (const auto& bad : badAddresses) {
        const std::string error = addrError({factory.createScalar(bad.first), factory.createScalar(23999.0)});
        EXPECT_EQ(error.rfind(rule, 0), 0u) << error;
        EXPECT_NE(error.find(bad.second), std::string::npos) << error;
        unchanged(bad.first);
    }
    // A port that is no whole number or no UDP port changes neither the address nor the port;
    // the message states the port's own rule and names what was given.
    const std::string portRule = "pulsetap:badArgument: SET_LISTENING_ADDR's port must be a whole number from 1 to 65535";
    // Besides the fraction and the values next to the range, these catch a port cut to 16 bits
    // before it is checked: -1 would become 65535 and 70000 would become 4464, both valid ports.
    for (double badPort : {1.5, 0.0, -1.0, 65536.0, 70000.0}) {
        // The address is valid and differs from the current one, so a setter that stored it before
        // checking the port would be caught.
        const std::string error = addrError({factory.createScalar("10.9.9.9"), factory.createScalar(badPort)});
        EXPECT_EQ(error.rfind(portRule + ", got ", 0), 0u) << error;
        unchanged(error);
    }
    EXPECT_EQ(addrError({factory.createScalar("10.9.9.9"), factory.createScalar("13251")}),
              portRule + ", but the text \"13251\" (char or string) was given");
    EXPECT_EQ(addrError({factory.createScalar("10.9.9.9"), factory.createCharArray("13251")}),
              portRule + ", but the text \"13251\" (char) was given");
    unchanged("a port given as text");
    // A missing port changes nothing either.
    EXPECT_EQ(errorId([&] { command(SET_LISTENING_ADDR, {factory.createScalar("10.1.2.3")}); }), "pulsetap:argumentIndex");
    // The count comes before the address is read: a bad address without its port is told
    // the port is missing.
    EXPECT_EQ(errorId([&] { command(SET_LISTENING_ADDR, {factory.createScalar("999.1.1.1")}); }), "pulsetap:argumentIndex");
    unchanged("a missing port");
    // Every dotted IPv4 address is taken, whether or not it is this machine's (START says).
    for (const char* good : {"239.1.2.3", "0.0.0.0", "10.9.9.9"}) {
        // Nothing is started here, so an address that this machine doesn't have causes no error;
        // the values are only stored.
        command(SET_LISTENING_ADDR, {factory.createScalar(good), factory.createScalar(23999.0)});
        EXPECT_EQ(module->addr, good);
        EXPECT_EQ(module->port, 23999);
    }
}

// A port below 1024 as an ordinary user: START says why it cannot have it and what to do,
// not a bare "Permission denied". In a child that gives up root (the bind is the kernel's
// own check, so only a real unprivileged process shows it), with a module of its own.
TEST(PrivilegedPort, StartSaysWhyAndWhatToDo) {
    std::FILE* start = std::fopen("/proc/sys/net/ipv4/ip_unprivileged_port_start", "r");
    // The usual limit, kept when the kernel's setting can't be opened or parsed.
    int firstUnprivileged = 1024;
    if (start) {
        if (std::fscanf(start, "%d", &firstUnprivileged) != 1) firstUnprivileged = 1024;
        std::fclose(start);
    }
    if (firstUnprivileged <= 80) GTEST_SKIP() << "this kernel lets everyone have port 80";
    // The child's result comes back as text through this pipe, since a failed expectation in the
    // child would not be seen by the parent.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        // Sent back unchanged if the child can't give up root; the parent then skips the test
        // instead of failing it.
        std::string text = "skip";
        // A process that isn't root can go straight on. For root the order matters: the groups
        // must be dropped before setuid, because afterwards the process no longer has the right to
        // change them.
        if (::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0)) {
            md::ArrayFactory f;
            // Created after the fork, since only the calling thread lives on in a child and a
            // module made earlier could not count on its threads there.
            auto module = std::make_unique<MexFunction>(std::size_t{4096});
            matlabhost::testing::OutputCapture quiet;
            matlabhost::testing::call(*module, 0,
                                      {f.createScalar(double(SET_LISTENING_ADDR)), f.createScalar("127.0.0.1"),
                                       f.createScalar(80.0)});
            text = testsupport::raisedError([&] { matlabhost::testing::call(*module, 0, {f.createScalar(1.0)}); });
        }
        (void)!::write(pipeEnds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string text;
    char chunk[512];
    // Reads until end of file, which comes only when no write end is open: the parent has closed
    // its copy above, and the child's goes when it exits. Without that close the loop would wait
    // forever.
    for (ssize_t n; (n = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (text == "skip") GTEST_SKIP() << "cannot become an ordinary user here";
    // If the child dies before it writes, the text is empty and this comparison fails, so a crash
    // isn't mistaken for a skip.
    EXPECT_EQ(text, "pulsetap:network: bind: Permission denied (ports below 1024 need privilege: root, or the "
                    "capability CAP_NET_BIND_SERVICE; listen on a port from 1024 up, such as 13251, and have the "
                    "sender send there)");
}

}  // namespace
}  // namespace streamtest

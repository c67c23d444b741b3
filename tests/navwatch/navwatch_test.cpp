// navwatch driven as MATLAB drives it, fed with real IMU datagrams on the multicast group
// inside the private test network. Each case gets its own port and, because ctest runs
// every case in a process of its own, a freshly loaded module (state such as "a datagram
// has arrived since load" starts out clear, as after MATLAB loads the module).
#include <dirent.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ImuRecords.hpp"
#include "TestSupport.hpp"
#include "UdpSender.hpp"
#include "matlabhost/testing/ModuleHarness.hpp"
#include "navwatch.hpp"

namespace {

namespace md = matlab::data;
namespace nw = corvid::sdr::navwatch;
using matlabhost::testing::OutputCapture;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> imuFieldNames = {"hasFix", "isStable", "gpstime", "startticks",
                                                "systimenanos", "ypr0", "ypr1", "ypr2",
                                                "lle0", "lle1", "lle2"};

// The threads of this process, by id.
std::vector<std::string> taskIds() {
    std::vector<std::string> ids;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks))
            if (entry->d_name[0] != '.') ids.emplace_back(entry->d_name);
        ::closedir(tasks);
    }
    return ids;
}

// The system call a thread of this process is blocked in, or -1 (running, or gone).
long blockedIn(const std::string& task) {
    std::ifstream file("/proc/self/task/" + task + "/syscall");
    long number = -1;
    return file >> number ? number : -1;
}

// The listener's pause (std::this_thread::sleep_for); in a quiet spell nothing else makes
// it sleep.
bool isSleep(long call) { return call == SYS_nanosleep || call == SYS_clock_nanosleep; }
bool isPoll(long call) { return call == SYS_poll || call == SYS_ppoll; }

// The listener's documented bounds: one receive wait plus one pause (1.05 s), and STOP's
// grace before it joins (0.5 s). A limit adds what a loaded two-core machine can take from
// the listener between its steps; sanitized code runs several times slower.
constexpr double oneQuietPassSeconds = 1.05;
constexpr double stopGraceSeconds = 0.5;
#if defined(SANITIZER_BUILD)
constexpr double schedulingAllowance = 1.5;
#else
constexpr double schedulingAllowance = 0.4;
#endif

template <typename T>
T scalarField(md::StructArray s, std::size_t element, const std::string& name) {
    const md::Array value = s[element][name];
    const md::TypedArray<T> typed(value);
    EXPECT_EQ(typed.getNumberOfElements(), 1u) << name;
    return *typed.begin();
}

// A struct whose every field holds a distinct double, so a kept value can be told apart.
md::StructArray markedStruct(const std::vector<std::string>& names, std::size_t elements, double base) {
    md::ArrayFactory f;
    md::StructArray s = f.createStructArray({1, elements}, names);
    for (std::size_t e = 0; e < elements; ++e)
        for (std::size_t k = 0; k < names.size(); ++k) s[e][names[k]] = f.createScalar(base + 100.0 * e + k);
    return s;
}

void expectMarked(md::StructArray s, const std::vector<std::string>& names, std::size_t element, double base,
                  std::size_t fromField = 0) {
    for (std::size_t k = fromField; k < names.size(); ++k)
        EXPECT_EQ(scalarField<double>(s, element, names[k]), base + 100.0 * element + k) << names[k];
}

// The reported fields, compared bit for bit with the record that was sent.
void expectRecord(md::StructArray s, const imuData& sent, const std::vector<std::string>& names = imuFieldNames) {
    EXPECT_EQ(scalarField<std::uint8_t>(s, 0, names[0]), sent.hasFix);
    EXPECT_EQ(scalarField<std::uint8_t>(s, 0, names[1]), sent.isStable);
    EXPECT_EQ(scalarField<std::uint64_t>(s, 0, names[2]), sent.gpstime);
    EXPECT_EQ(scalarField<std::uint64_t>(s, 0, names[3]), sent.startticks);
    EXPECT_EQ(scalarField<std::uint64_t>(s, 0, names[4]), sent.systimenanos);
    const float floats[] = {sent.ypr0, sent.ypr1, sent.ypr2, sent.lle0, sent.lle1, sent.lle2};
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_EQ(imusim::bitsOfFloat(scalarField<float>(s, 0, names[5 + k])), imusim::bitsOfFloat(floats[k]))
            << names[5 + k];
}

class NavwatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_ISOLATED_NETWORK();
        module = std::make_unique<MexFunction>();
        module->port = port;
        sender = std::make_unique<netcheck::UdpSender>(module->addr, port);
    }
    void TearDown() override { module.reset(); }  // ends a listener that is still running

    void command(double code) {
        const std::vector<std::string> before = taskIds();
        matlabhost::testing::call(*module, 1, {f.createScalar(code)});
        if (code != nw::START) return;
        started.clear();
        for (const std::string& id : taskIds())
            if (std::find(before.begin(), before.end(), id) == before.end()) started.push_back(id);
    }

    // Waits until a thread START started is seen blocked in `first` and afterwards in
    // `second`. Only the listener both pauses and polls, so a helper thread a sanitizer
    // starts beside it cannot be mistaken for it.
    bool waitForListenerIn(bool (*first)(long), bool (*second)(long)) {
        std::vector<bool> seen(started.size(), false);
        return testsupport::waitUntil(
            [&] {
                for (std::size_t k = 0; k < started.size(); ++k) {
                    const long call = blockedIn(started[k]);
                    if (first(call)) seen[k] = true;
                    else if (seen[k] && second(call)) return true;
                }
                return false;
            },
            std::chrono::seconds(10));
    }
    // One whole quiet pass of the listener from now: its pause after an empty receive (the
    // flags are read after the pause), then back in its receive wait.
    bool waitForQuietPass() { return waitForListenerIn(isSleep, isPoll); }
    // The listener in its pause after an empty receive wait: what is sent now waits in the
    // socket until the pause (50 ms) is over.
    bool waitForPause() { return waitForListenerIn(isPoll, isSleep); }

    struct TimeResult {
        bool assigned = false;  // outputs were set at all
        double status = -1;
        md::Array record;
    };
    TimeResult time(const md::Array& in) {
        auto out = matlabhost::testing::call(*module, 2, {f.createScalar(2.0), in});
        TimeResult r;
        r.assigned = matlabhost::testing::isSet(out[0]);
        if (r.assigned) r.status = *md::TypedArray<double>(out[0]).begin();
        if (matlabhost::testing::isSet(out[1])) r.record = out[1];
        return r;
    }
    double status() { return time(input).status; }
    // TIME with no listener returns nothing: asked for its outputs it says why, asked for
    // none it just returns.
    void expectNoListener(const char* when) {
        EXPECT_EQ(testsupport::raisedError([&] { time(input); }),
                  "navwatch:notStarted: TIME returns nothing before START (or after STOP): start the acquisition "
                  "first with navwatch(1)")
            << when;
        EXPECT_TRUE(matlabhost::testing::call(*module, 0, {f.createScalar(2.0), input}).empty()) << when;
    }

    void send(const imuData& record) {
        const auto wire = imusim::toWire(record);
        ASSERT_TRUE(sender->send(wire.data(), wire.size()));
    }

    // TIME once a millisecond until a record is reported (so the call count stays far
    // below a time-out); the report lands in `reported`.
    bool waitForReport(md::StructArray& reported, std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
        return testsupport::waitUntil(
            [&] {
                TimeResult r = time(input);
                if (r.status != 0) return false;
                reported = r.record;
                return true;
            },
            limit);
    }
    bool waitForReport() {
        md::StructArray ignored = input;
        return waitForReport(ignored);
    }

    // `calls` TIME calls in a row; returns the 1-based numbers of the calls that said 2.
    std::vector<int> timeoutsIn(int calls) {
        std::vector<int> timeouts;
        for (int i = 1; i <= calls; ++i) {
            const double s = status();
            if (s == 2) timeouts.push_back(i);
            else if (s != 1) ADD_FAILURE() << "call " << i << " returned status " << s;
        }
        return timeouts;
    }

    std::uint16_t port = testsupport::freeUdpPort();
    md::ArrayFactory f;
    md::StructArray input = markedStruct(imuFieldNames, 1, 1000);
    std::unique_ptr<MexFunction> module;
    std::unique_ptr<netcheck::UdpSender> sender;
    std::vector<std::string> started;  // threads the last START added: the listener among them
};

// First in the file, so that it also holds when the whole binary runs in one process.
// The commands by name, in any case, as char and as string, do what their codes do; a
// name that is none of them is an error that lists the three.
TEST_F(NavwatchTest, CommandsByNameDoWhatTheirCodesDo) {
    {
        OutputCapture capture;
        matlabhost::testing::call(*module, 0, {f.createCharArray("start")});
        EXPECT_EQ(capture.out(), "Port open now\n");
    }
    send(imusim::rampRecord(3));
    md::Array reported;
    {
        OutputCapture quiet;
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                auto out = matlabhost::testing::call(*module, 2, {f.createScalar("Time"), input});
                if (*md::TypedArray<double>(out[0]).begin() != 0) return false;
                reported = out[1];
                return true;
            },
            std::chrono::seconds(2)));
    }
    expectRecord(reported, imusim::rampRecord(3));
    try {
        matlabhost::testing::call(*module, 0, {f.createCharArray("pause")});
        ADD_FAILURE() << "no error for an unknown name";
    } catch (const matlab::engine::MATLABException& e) {
        EXPECT_EQ(e.getMessageID(), "navwatch:unknownCommand");
        EXPECT_NE(std::string(e.what()).find("the commands are STOP, START, TIME"), std::string::npos) << e.what();
    }
    {
        OutputCapture quiet;
        matlabhost::testing::call(*module, 0, {f.createScalar("STOP")});
    }
    EXPECT_EQ(testsupport::raisedError(
                  [&] { matlabhost::testing::call(*module, 2, {f.createCharArray("TIME"), input}); })
                  .rfind("navwatch:notStarted: ", 0),
              0u)
        << "no listener after STOP by name";
}

TEST_F(NavwatchTest, TimeOutBeforeAnyDatagramIsDroppedAndTheListenerKeepsWaiting) {
    command(nw::START);
    {
        OutputCapture capture;
        EXPECT_EQ(timeoutsIn(10000), (std::vector<int>{5000, 10000}));
        EXPECT_EQ(capture.out(), "Timeout\nTimeout\n");
    }
    // The listener sees the request at its next quiet pass and, no datagram having come
    // since load, drops it: a record sent afterwards is reported, and so is one sent after
    // a further quiet second (a kept request would have ended the listener there).
    ASSERT_TRUE(waitForQuietPass());
    send(imusim::rampRecord(1));
    md::StructArray reported = input;
    ASSERT_TRUE(waitForReport(reported));
    expectRecord(reported, imusim::rampRecord(1));
    ASSERT_TRUE(waitForQuietPass());
    send(imusim::rampRecord(2));
    ASSERT_TRUE(waitForReport(reported));
    expectRecord(reported, imusim::rampRecord(2));
}

TEST_F(NavwatchTest, AReportRestartsTheTimeOutCount) {
    command(nw::START);
    EXPECT_TRUE(timeoutsIn(3000).empty());
    send(imusim::rampRecord(5));
    ASSERT_TRUE(waitForReport());
    EXPECT_TRUE(timeoutsIn(4999).empty());
    OutputCapture capture;
    EXPECT_EQ(status(), 2);
    EXPECT_EQ(capture.out(), "Timeout\n");
}

TEST_F(NavwatchTest, WithoutListenerTimeAndUnknownCodesDoNothingAndStopOnlyPrints) {
    auto expectSilentNoOutputs = [&](const char* when) {
        OutputCapture capture;
        expectNoListener(when);
        for (double code : {3.0, -1.0}) {
            auto out = matlabhost::testing::call(*module, 2, {f.createScalar(code), input});
            EXPECT_FALSE(matlabhost::testing::isSet(out[0]) || matlabhost::testing::isSet(out[1])) << when;
        }
        capture.stop();
        EXPECT_EQ(capture.out(), "") << when;
        EXPECT_EQ(capture.err(), "") << when;
    };
    expectSilentNoOutputs("before START");

    for (int round = 0; round < 2; ++round) {
        OutputCapture capture;
        const auto start = Clock::now();
        command(nw::STOP);
        EXPECT_LT(testsupport::secondsSince(start), 0.1) << "no listener, so nothing to wait for";
        capture.stop();
        EXPECT_EQ(capture.out(), "Stop\n");
        EXPECT_EQ(capture.err(), "MEX: trying to stop\nslept\ndeleting thread\n");
    }

    command(nw::START);
    {
        OutputCapture capture;
        for (double code : {3.0, -1.0}) {
            auto out = matlabhost::testing::call(*module, 2, {f.createScalar(code), input});
            EXPECT_FALSE(matlabhost::testing::isSet(out[0]) || matlabhost::testing::isSet(out[1]));
        }
        capture.stop();
        EXPECT_EQ(capture.out() + capture.err(), "");
    }
    command(nw::STOP);
    expectSilentNoOutputs("after STOP");
}

TEST_F(NavwatchTest, OneDatagramIsReportedOnceWithItsRecordLine) {
    {
        OutputCapture capture;
        command(nw::START);
        EXPECT_EQ(capture.out(), "Port open now\n");
    }
    TimeResult first = time(input);
    EXPECT_EQ(first.status, 1) << "right after START nothing is new";
    expectMarked(first.record, imuFieldNames, 0, 1000);

    send(imusim::rampRecord(7));
    md::StructArray reported = input;
    {
        OutputCapture capture;
        ASSERT_TRUE(waitForReport(reported));
        EXPECT_EQ(capture.out(),
                  "1, 1 1400000000700, 7, 1700000000070000000, 1.7500, -8.2500, -6.5000, "
                  "59.5068, 18.0068, 103.5000\n");
    }
    expectRecord(reported, imusim::rampRecord(7));
    expectMarked(input, imuFieldNames, 0, 1000);  // the caller's own array is untouched

    // Nothing new: output 1 is this call's own input, not the last report.
    const md::StructArray other = markedStruct(imuFieldNames, 1, 5000);
    OutputCapture capture;
    TimeResult again = time(other);
    EXPECT_EQ(again.status, 1);
    expectMarked(again.record, imuFieldNames, 0, 5000);
    EXPECT_EQ(capture.out(), "");
}

TEST_F(NavwatchTest, FieldsAreFilledByPositionAndEverythingElseIsKept) {
    const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
    const md::StructArray letters = markedStruct(names, 2, 0);
    command(nw::START);
    send(imusim::rampRecord(11));
    md::StructArray reported = input;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            TimeResult r = time(letters);
            if (r.status != 0) return false;
            reported = r.record;
            return true;
        },
        std::chrono::milliseconds(2000)));
    expectRecord(reported, imusim::rampRecord(11), names);
    expectMarked(reported, names, 0, 0, 11);  // the twelfth field
    expectMarked(reported, names, 1, 0);      // the second element
    EXPECT_EQ(md::Array(reported[0]["a"]).getType(), md::ArrayType::UINT8);
    EXPECT_EQ(md::Array(reported[0]["c"]).getType(), md::ArrayType::UINT64);
    EXPECT_EQ(md::Array(reported[0]["k"]).getType(), md::ArrayType::SINGLE);
}

TEST_F(NavwatchTest, EdgeValuesArriveBitForBitAndLargeTimesPrintNegative) {
    command(nw::START);
    for (std::size_t i = 0; i < imusim::edgeRecordCount; ++i) {
        SCOPED_TRACE("edge record " + std::to_string(i));
        send(imusim::edgeRecord(i));
        md::StructArray reported = input;
        OutputCapture capture;
        ASSERT_TRUE(waitForReport(reported));
        expectRecord(reported, imusim::edgeRecord(i));
        if (i == 0) {
            EXPECT_EQ(capture.out(), "255, 255 -9223372036854775808, -1, 0, nan, inf, -inf, nan, -0.0000, 0.0000\n");
        }
    }
}

TEST_F(NavwatchTest, ShortDatagramsAreDroppedLongerOnesAccepted) {
    command(nw::START);
    std::vector<unsigned char> longer(100, 0xEE);
    const auto first = imusim::toWire(imusim::rampRecord(1));
    std::memcpy(longer.data(), first.data(), first.size());
    ASSERT_TRUE(sender->send(longer.data(), longer.size()));
    md::StructArray reported = input;
    ASSERT_TRUE(waitForReport(reported));
    expectRecord(reported, imusim::rampRecord(1));

    // 55 bytes of another record: taken, it would show a record whose last byte is stale.
    const auto other = imusim::toWire(imusim::edgeRecord(0));
    ASSERT_TRUE(sender->send(other.data(), other.size() - 1));
    // Loopback delivers in microseconds: no report within 300 ms means it was dropped.
    EXPECT_FALSE(waitForReport(reported, std::chrono::milliseconds(300)));
    send(imusim::rampRecord(2));
    ASSERT_TRUE(waitForReport(reported));
    expectRecord(reported, imusim::rampRecord(2));
}

// Bad datagrams mixed into the unit's traffic must not delay its records: every datagram
// that arrives, whatever its length, sends the listener straight back to the socket. Each
// row sends rounds of 30 bad datagrams of one kind before a record; the record must be
// reported within a second, where a listener that paused 50 ms per bad datagram would
// need 1.5 s.
struct ShortKind {
    const char* name;
    std::size_t length;
};

class NavwatchHostileTrafficTest : public NavwatchTest, public ::testing::WithParamInterface<ShortKind> {};

TEST_P(NavwatchHostileTrafficTest, EveryRecordIsReportedAndEveryBadDatagramIsCounted) {
    constexpr int Rounds = 6, BadPerRound = 30;
    command(nw::START);
    const std::vector<unsigned char> bad(56, 0xAB);
    for (int round = 0; round < Rounds; ++round) {
        for (int b = 0; b < BadPerRound; ++b) ASSERT_TRUE(sender->send(bad.data(), GetParam().length));
        send(imusim::rampRecord(static_cast<std::uint64_t>(round)));
        md::StructArray reported = input;
        ASSERT_TRUE(waitForReport(reported, std::chrono::milliseconds(1000))) << "round " << round;
        expectRecord(reported, imusim::rampRecord(static_cast<std::uint64_t>(round)));
    }
    EXPECT_EQ(module->droppedLength(), static_cast<std::uint64_t>(Rounds * BadPerRound));
}

INSTANTIATE_TEST_SUITE_P(Kinds, NavwatchHostileTrafficTest,
                         ::testing::Values(ShortKind{"empty", 0}, ShortKind{"oneByte", 1}, ShortKind{"oneShort", 55}),
                         [](const ::testing::TestParamInfo<ShortKind>& info) { return std::string(info.param.name); });

// Datagrams that arrive together are received together, a batch at a time: of records
// interleaved with short datagrams, all sent while the listener pauses, the newest record
// is the one reported, whole, and every short one is counted.
TEST_F(NavwatchTest, OfRecordsThatArriveTogetherTheNewestIsReported) {
    constexpr int Records = 40;  // with the short ones, more than two batches
    command(nw::START);
    const std::vector<unsigned char> bad(55, 0xAB);
    ASSERT_TRUE(waitForPause());
    for (int i = 0; i < Records; ++i) {
        send(imusim::rampRecord(static_cast<std::uint64_t>(i)));
        ASSERT_TRUE(sender->send(bad.data(), bad.size()));
    }
    // Loopback has queued them all by now; a quiet pass means the listener has taken them.
    ASSERT_TRUE(waitForQuietPass());
    TimeResult r = time(input);
    ASSERT_EQ(r.status, 0);
    expectRecord(r.record, imusim::rampRecord(Records - 1));
    EXPECT_EQ(status(), 1) << "one report for the lot";
    EXPECT_EQ(module->droppedLength(), static_cast<std::uint64_t>(Records));
}

// The address's class decides: a unicast address is bound and nothing is joined.
TEST_F(NavwatchTest, AUnicastAddressIsBoundWithoutJoining) {
    module->addr = "127.0.0.1";
    sender = std::make_unique<netcheck::UdpSender>(module->addr, port);
    command(nw::START);
    send(imusim::rampRecord(6));
    md::StructArray reported = input;
    ASSERT_TRUE(waitForReport(reported));
    expectRecord(reported, imusim::rampRecord(6));
}

// START while a listener runs restarts it, as both builds of pulsetap do: STOP's lines, then
// a new listener on the same group. Also right after a TIME time-out, while the listener
// that was asked to end may still be running: the new one keeps listening.
TEST_F(NavwatchTest, StartWhileListeningStopsTheListenerAndStartsANewOne) {
    for (const bool afterTimeOut : {false, true}) {
        SCOPED_TRACE(afterTimeOut ? "after a time-out" : "while records arrive");
        command(nw::START);
        send(imusim::rampRecord(1));
        ASSERT_TRUE(waitForReport());
        if (afterTimeOut) {
            EXPECT_EQ(timeoutsIn(5000), std::vector<int>{5000});
        }
        OutputCapture capture;
        EXPECT_EQ(testsupport::raisedError([&] { command(nw::START); }), "(no error)");
        capture.stop();
        // After a time-out the listener may have ended by itself already (then nothing is
        // stopped); while records arrive it is always still running.
        if (!afterTimeOut) {
            EXPECT_EQ(capture.err().rfind("MEX: trying to stop\nslept\ndeleting thread\nMEX: joined ", 0), 0u)
                << capture.err();
            EXPECT_EQ(capture.out().rfind("Stop\n", 0), 0u) << capture.out();
        }
        EXPECT_NE(capture.out().find("Port open now\n"), std::string::npos) << capture.out();
        ASSERT_TRUE(waitForQuietPass()) << "the new listener ended at its first quiet second";
        send(imusim::rampRecord(3));
        md::StructArray reported = input;
        ASSERT_TRUE(waitForReport(reported));
        expectRecord(reported, imusim::rampRecord(3));
        command(nw::STOP);
    }
}

TEST_F(NavwatchTest, BadInputsToTimeFailBeforeAnyStateChanges) {
    command(nw::START);
    EXPECT_TRUE(timeoutsIn(4999).empty());

    const md::StructArray tenFields =
        markedStruct(std::vector<std::string>(imuFieldNames.begin(), imuFieldNames.begin() + 10), 1, 0);
    const md::StructArray noElement = f.createStructArray({0, 0}, imuFieldNames);
    struct Case {
        const char* what;
        std::vector<md::Array> inputs;
        std::size_t nargout;
        const char* error;  // the start of what the call raises
    };
    const std::vector<Case> cases = {
        {"ten fields", {f.createScalar(2.0), tenFields}, 2, "navwatch:tooFewFields: "},
        {"no element", {f.createScalar(2.0), noElement}, 2, "navwatch:emptyStruct: "},
        {"not a struct", {f.createScalar(2.0), f.createScalar(1.0)}, 2,
         "navwatch:wrongClass: TIME needs the struct navwatch returned (or any struct of at least 11 fields, filled "
         "by position) as its second input, but a double array was given"},
        {"no input 1", {f.createScalar(2.0)}, 2,
         "navwatch:argumentIndex: ArgumentList index out of range. The call gave 1 input; this command needs 2."},
        {"one output only", {f.createScalar(2.0), input}, 1,
         "navwatch:argumentIndex: ArgumentList index out of range. The call asked for 1 output; this command "
         "assigns 2."},
        // Input 1 is checked before the outputs are counted.
        {"not a struct, one output", {f.createScalar(2.0), f.createScalar(1.0)}, 1, "navwatch:wrongClass: "},
    };
    OutputCapture capture;
    for (const Case& c : cases) {
        const std::string error = testsupport::raisedError([&] { matlabhost::testing::call(*module, c.nargout, c.inputs); });
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
    }
    // None of them counted: the next good call is the 5000th in a row.
    EXPECT_EQ(status(), 2);
    EXPECT_EQ(capture.out(), "Timeout\n");
}

// A time-out after datagrams ends the listener within about one receive wait; TIME then
// reports nothing new (1, and 2 at every 5000th call) until the listener is started again,
// by STOP and START or by START alone. The new listener must not inherit the old request.
class NavwatchRestartTest : public NavwatchTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NavwatchRestartTest, TimeOutAfterDatagramsEndsTheListenerUntilRestarted) {
    const bool viaStop = GetParam();
    command(nw::START);
    send(imusim::rampRecord(1));
    ASSERT_TRUE(waitForReport());

    OutputCapture capture;
    EXPECT_EQ(timeoutsIn(5000), std::vector<int>{5000});
    const auto declared = Clock::now();
    ASSERT_TRUE(testsupport::waitUntil([&] { return capture.out().find("timeout in lambda\n") != std::string::npos; },
                                       std::chrono::milliseconds(3000)));
    EXPECT_LT(testsupport::secondsSince(declared), oneQuietPassSeconds + schedulingAllowance);

    send(imusim::rampRecord(2));  // nobody listens any more
    EXPECT_EQ(timeoutsIn(5000), std::vector<int>{5000});

    if (viaStop) {
        const auto start = Clock::now();
        command(nw::STOP);
        EXPECT_LT(testsupport::secondsSince(start), stopGraceSeconds + schedulingAllowance)
            << "the listener had already ended";
    }
    command(nw::START);
    ASSERT_TRUE(waitForQuietPass());
    send(imusim::rampRecord(3));
    md::StructArray reported = input;
    ASSERT_TRUE(waitForReport(reported)) << "the restarted listener ended at its first quiet second";
    expectRecord(reported, imusim::rampRecord(3));
}

INSTANTIATE_TEST_SUITE_P(Restart, NavwatchRestartTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("ByStopThenStart") : std::string("ByStartAlone");
                         });

// STOP returns in bounded time whether datagrams keep coming every 10 ms or none ever came.
class NavwatchStopTest : public NavwatchTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NavwatchStopTest, StopReturnsInBoundedTime) {
    const bool traffic = GetParam();
    command(nw::START);
    std::atomic<bool> sending{traffic};
    std::thread feeder([&] {
        for (std::uint64_t i = 0; sending.load(); ++i) {
            const auto wire = imusim::toWire(imusim::rampRecord(i));
            sender->send(wire.data(), wire.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    if (traffic) {
        ASSERT_TRUE(waitForReport());
    }

    OutputCapture capture;
    const auto start = Clock::now();
    command(nw::STOP);
    const double took = testsupport::secondsSince(start);
    sending = false;
    feeder.join();
    capture.stop();
    // 500 ms of grace, then at most one receive wait and one pause (none with traffic).
    EXPECT_LT(took, stopGraceSeconds + (traffic ? 0 : oneQuietPassSeconds) + schedulingAllowance);
    EXPECT_GE(took, stopGraceSeconds);
    EXPECT_EQ(capture.out(), "Stop\ntimeout in lambda\n");
    EXPECT_EQ(capture.err(), "MEX: trying to stop\nslept\ndeleting thread\n");
    expectNoListener("no listener after STOP");
}

INSTANTIATE_TEST_SUITE_P(Stop, NavwatchStopTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WhileDatagramsArriveEvery10ms")
                                               : std::string("WhenNoneEverArrived");
                         });

TEST_F(NavwatchTest, UnloadingWhileTheListenerRunsEndsItFirst) {
    command(nw::START);
    send(imusim::rampRecord(1));
    ASSERT_TRUE(waitForReport());
    {
        OutputCapture capture;
        const auto start = Clock::now();
        module.reset();
        EXPECT_LT(testsupport::secondsSince(start), oneQuietPassSeconds + schedulingAllowance);
        EXPECT_EQ(capture.out(), "timeout in lambda\n") << "the listener ended before the module went";
    }

    // Loaded again, the module opens the socket and receives as before, and it starts as
    // freshly loaded: no datagram has come since this load, so a time-out before the first
    // one is dropped and the listener keeps waiting (a host that keeps the library mapped
    // across `clear` must not carry the old load's "a datagram has arrived" over).
    module = std::make_unique<MexFunction>();
    module->port = port;
    command(nw::START);
    EXPECT_EQ(timeoutsIn(5000), std::vector<int>{5000});
    ASSERT_TRUE(waitForQuietPass());
    send(imusim::rampRecord(2));
    md::StructArray reported = input;
    ASSERT_TRUE(waitForReport(reported)) << "the reloaded module's listener ended on a time-out before any datagram";
    expectRecord(reported, imusim::rampRecord(2));
}

TEST_F(NavwatchTest, AReceiveErrorEndsTheListenerAndLeavesTheModuleUsable) {
    command(nw::START);
    send(imusim::rampRecord(1));
    ASSERT_TRUE(waitForReport());
    OutputCapture capture;
    ASSERT_TRUE(testsupport::replaceSocketWithNonSocket(testsupport::udpSocketDescriptor(port)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return capture.out().find("timeout in lambda\n") != std::string::npos; },
                                       std::chrono::seconds(5)))
        << "the listener went on after its receive failed";
    EXPECT_NE(capture.err().find("MEX: listener stopped after an error: receive_from: "), std::string::npos)
        << capture.err();
    EXPECT_EQ(status(), 1) << "nothing new, and the record already reported is not reported again";
    const auto start = Clock::now();
    command(nw::STOP);
    EXPECT_LT(testsupport::secondsSince(start), stopGraceSeconds + schedulingAllowance) << "the listener had ended";
    capture.stop();
    command(nw::START);  // the module (and its host) carry on
    send(imusim::rampRecord(2));
    md::StructArray reported = input;
    ASSERT_TRUE(waitForReport(reported));
    expectRecord(reported, imusim::rampRecord(2));
}

TEST_F(NavwatchTest, AStartThatFailsAfterOpeningLeavesNoSocketBehind) {
    // An address of no interface here (unicast, so nothing to join): the bind fails after
    // the socket is open.
    module->addr = "10.255.255.1";
    EXPECT_EQ(testsupport::raisedError([&] { command(nw::START); }).rfind("navwatch:network: ", 0), 0u);
    expectNoListener("no listener after a failed START");

    // Once the cause is gone, START opens the socket again instead of failing at "open".
    module->addr = "224.0.0.1";
    {
        OutputCapture capture;
        command(nw::START);
        EXPECT_EQ(capture.out(), "Port open now\n");
    }
    send(imusim::rampRecord(4));
    md::StructArray reported = input;
    ASSERT_TRUE(waitForReport(reported));
    expectRecord(reported, imusim::rampRecord(4));
}

}  // namespace

namespace {

// Quiet: no START or STOP line, no record line, no "Timeout"; the listener's end after the
// unit went silent is a warning and still shows, and errors are still raised.
TEST_F(NavwatchTest, AQuietModuleShowsOnlyTheEndOfItsListenerAndItsErrors) {
    module->setQuiet(true);
    OutputCapture capture;
    command(nw::START);
    send(imusim::rampRecord(1));
    ASSERT_TRUE(waitForReport());
    EXPECT_EQ(timeoutsIn(5000), std::vector<int>{5000});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !capture.out().empty(); }, std::chrono::seconds(5)))
        << "the listener did not end after the time-out";
    md::StructArray tooSmall = f.createStructArray({1, 1}, {"hasFix"});
    try {
        matlabhost::testing::call(*module, 2, {f.createScalar(2.0), tooSmall});
        ADD_FAILURE() << "a struct of one field passed";
    } catch (const matlab::engine::MATLABException& e) {
        EXPECT_EQ(e.getMessageID(), "navwatch:tooFewFields");
    }
    command(nw::STOP);
    capture.stop();
    EXPECT_EQ(capture.out(), "timeout in lambda\n");
    EXPECT_EQ(capture.err(), "");
}

// PULSETAP_QUIET is read when the module loads (the same switch as pulsetap's).
TEST_F(NavwatchTest, StartsAsPulsetapQuietSaysAndSwitchesBothWays) {
    struct Case {
        const char* variable;  // null: unset
        const char* atLoad;    // what STOP without a listener prints before any switch
    };
    const char* const stopLines = "Stop\nMEX: trying to stop\nslept\ndeleting thread\n";
    const Case cases[] = {{nullptr, stopLines}, {"1", ""}};
    for (const Case& c : cases) {
        if (c.variable)
            setenv("PULSETAP_QUIET", c.variable, 1);
        else
            unsetenv("PULSETAP_QUIET");
        module.reset();  // one module object at a time, as the host loads it
        module = std::make_unique<MexFunction>();
        unsetenv("PULSETAP_QUIET");
        const auto stopPrints = [&] {
            OutputCapture capture;
            command(nw::STOP);
            capture.stop();
            return capture.out() + capture.err();
        };
        const std::string name = c.variable ? c.variable : "(unset)";
        EXPECT_EQ(stopPrints(), c.atLoad) << name;
        module->setQuiet(true);
        EXPECT_EQ(stopPrints(), "") << name;
        module->setQuiet(false);
        EXPECT_EQ(stopPrints(), stopLines) << name;
    }
}

}  // namespace

// Recording: every datagram received while recording lands in the data file, byte for byte;
// a recording never replaces an earlier one.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "FormatTime.hpp"
#include "StreamFixture.hpp"
#include "TestSupport.hpp"
#include "matlabhost/EngineAccess.hpp"

namespace streamtest {
namespace {

std::vector<char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> filesIn(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* d = opendir(directory.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Recording : public StreamFixture {
protected:
    explicit Recording(std::size_t capacity = Fixture_Queue_Capacity) : StreamFixture(capacity) {}
    void SetUp() override {
        char pattern[] = "/tmp/pulsetap-recording-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        setenv("PULSETAP_DATA_DIR", directory.c_str(), 1);
        StreamFixture::SetUp();
    }
    void TearDown() override {
        StreamFixture::TearDown();
        for (const auto& name : filesIn(directory)) unlink((directory + "/" + name).c_str());
        rmdir(directory.c_str());
    }
    // Keeps a test's recordings inside one UTC minute.
    static void awayFromTheMinuteEnd() {
        while (std::time(nullptr) % 60 > 50) usleep(100000);
    }
    std::string directory;
};

TEST(FormatTime, GivesDateAndMinuteOfTheTimeGiven) {
    using namespace boost::posix_time;
    using boost::gregorian::date;
    EXPECT_EQ(FormatTime(ptime(date(2020, 7, 4), hours(13) + minutes(5) + seconds(59))), "20200704_1305");
    EXPECT_EQ(FormatTime(ptime(date(1999, 12, 31), hours(23) + minutes(59) + seconds(59))), "19991231_2359");
    EXPECT_EQ(FormatTime(ptime(date(2021, 1, 2), hours(0))), "20210102_0000");
}

TEST_F(Recording, ThreeDatagramsGiveExactlyTheirPayloads) {
    matlabhost::testing::OutputCapture capture;
    command(START_FILE);
    const auto samples = positionStream(3, [](std::int64_t g) { return g % 100 == 0; });
    sendDatagrams(samples);
    EXPECT_EQ(counters()["recording"], 1);
    stop();
    capture.stop();
    EXPECT_EQ(capture.out(), "File requested\nFile Open:\nMEX: Debug #8\n");
    ASSERT_EQ(filesIn(directory).size(), 1u);
    EXPECT_EQ(corvid::sdr::pulsetap::mFilename.substr(0, directory.size() + 6), directory + "/KORV_");
    const auto bytes = fileBytes(corvid::sdr::pulsetap::mFilename);
    ASSERT_EQ(bytes.size(), 24576u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const char*>(samples.data())));
}

TEST_F(Recording, LaterRecordingsInTheSameMinuteKeepTheFirst) {
    awayFromTheMinuteEnd();
    command(START_FILE);
    sendDatagrams(positionStream(1, [](std::int64_t) { return false; }));
    stop();
    const std::string first = corvid::sdr::pulsetap::mFilename;
    // A plain START after START_FILE records too, and says why on standard error, after
    // the lines of its recording.
    matlabhost::testing::MergedOutputCapture log;
    start();
    const std::string text = testsupport::withoutReceiveBufferWarning(log.text());
    EXPECT_EQ(text.substr(0, 26), "File requested\nFile Open:\n") << text;
    const auto why = text.find("[pulsetap] recording: START_FILE was used since load, so every START records "
                               "until clear pulsetap\n");
    EXPECT_GT(why, text.find("[pulsetap] recording to ")) << text;
    EXPECT_NE(why, std::string::npos) << text;
    sendDatagrams(positionStream(2, [](std::int64_t) { return false; }));
    stop();
    const std::string second = corvid::sdr::pulsetap::mFilename;
    // Same minute: the counter keeps the first recording. (Under a sanitizer the test can run
    // into the next minute; the new minute's name then keeps the first recording too.)
    const std::string stem = first.substr(0, first.size() - 4);
    if (second.compare(0, stem.size(), stem) == 0)
        ASSERT_EQ(second, stem + "_2.dat");
    else
        ASSERT_NE(second, first);
    EXPECT_EQ(fileBytes(first).size(), 8192u);
    EXPECT_EQ(fileBytes(second).size(), 16384u);
}

// A file that never got one whole record holds nothing to read: STOP removes it, whether
// nothing arrived or the first record failed (a full disk, here the file size limit), so
// STARTs on a full disk leave no trail of empty files. One with a record stays.
TEST_F(Recording, AFileWithoutOneWholeRecordIsRemovedAtStop) {
    command(START_FILE);
    stop();
    EXPECT_EQ(filesIn(directory), std::vector<std::string>{}) << "nothing arrived";

    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 100;  // the first record is cut after 100 bytes
    for (int round = 0; round < 3; ++round) {
        matlabhost::testing::OutputCapture capture;
        start();  // records: START_FILE was used
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        sendDatagrams(positionStream(2, [](std::int64_t) { return false; }));
        ASSERT_TRUE(testsupport::waitUntil([&] { return counters()["recording"] == 0; }, std::chrono::seconds(10)));
        setrlimit(RLIMIT_FSIZE, &saved);
        stop();
    }
    signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(filesIn(directory), std::vector<std::string>{}) << "the cut first records";

    start();
    sendDatagrams(positionStream(1, [](std::int64_t) { return false; }));
    stop();
    ASSERT_EQ(filesIn(directory).size(), 1u);
    EXPECT_EQ(fileBytes(corvid::sdr::pulsetap::mFilename).size(), 8192u);
}

TEST_F(Recording, OpenFailureLeavesAcquisitionRunning) {
    setenv("PULSETAP_DATA_DIR", (directory + "/missing").c_str(), 1);
    matlabhost::testing::OutputCapture capture;
    command(START_FILE);
    sendDatagrams(positionStream(2, [](std::int64_t) { return false; }));
    capture.stop();
    EXPECT_EQ(capture.out(), "File requested\nopen fail\n");
    // The reason is in the warning START raises (here the harness's "Warning: " line).
    EXPECT_NE(capture.err().find("Warning: START_FILE: cannot open the data file " + directory + "/missing/KORV_"),
              std::string::npos)
        << capture.err();
    EXPECT_NE(capture.err().find("No such file or directory"), std::string::npos) << capture.err();
    EXPECT_EQ(queued(), 2u);
}

// This minute's first name in the recording folder, as START_FILE will choose it.
std::string predictedName(const std::string& directory) {
    return directory + "/KORV_" + FormatTime(boost::posix_time::second_clock::universal_time()) + ".dat";
}

TEST_F(Recording, ANameTakenInAnyFormIsSkippedAndNoLinkIsFollowed) {
    awayFromTheMinuteEnd();
    // A dangling link planted at the predicted name, and a file at the next one.
    const std::string planted = predictedName(directory);
    const std::string target = directory + "/target-of-the-link";
    ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
    const std::string second = planted.substr(0, planted.size() - 4) + "_2.dat";
    { std::ofstream(second) << "kept"; }
    matlabhost::testing::OutputCapture capture;
    command(START_FILE);
    sendDatagrams(positionStream(1, [](std::int64_t) { return false; }));
    stop();
    capture.stop();
    const std::string third = planted.substr(0, planted.size() - 4) + "_3.dat";
    ASSERT_EQ(corvid::sdr::pulsetap::mFilename, third);
    EXPECT_NE(capture.err().find("[pulsetap] recording to " + third + "\n"), std::string::npos) << capture.err();
    EXPECT_NE(access(target.c_str(), F_OK), 0) << "the link was followed";
    EXPECT_EQ(std::string(fileBytes(second).data(), 4), "kept");
    EXPECT_EQ(fileBytes(third).size(), 8192u);
    struct stat info;
    ASSERT_EQ(stat(third.c_str(), &info), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0644 & ~mask);
}

TEST_F(Recording, ARelativeFolderIsPrintedAsAnAbsolutePath) {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(directory.c_str()), 0);
    ASSERT_EQ(mkdir("relative", 0755), 0);
    setenv("PULSETAP_DATA_DIR", "relative", 1);
    matlabhost::testing::OutputCapture capture;
    command(START_FILE);
    stop();
    capture.stop();
    EXPECT_EQ(chdir(here), 0);
    EXPECT_EQ(corvid::sdr::pulsetap::mFilename.substr(0, directory.size() + 15), directory + "/relative/KORV_");
    EXPECT_NE(capture.err().find("[pulsetap] recording to " + directory + "/relative/KORV_"), std::string::npos)
        << capture.err();
    for (const auto& name : filesIn(directory + "/relative")) unlink((directory + "/relative/" + name).c_str());
    rmdir((directory + "/relative").c_str());
}

// A write the system cuts short (here the process's file size limit, as a full disk would):
// the file keeps its whole records only, the failure is said once, and DEBUG's `recording`
// goes to 0, while acquisition goes on.
TEST_F(Recording, AFailedWriteLeavesOnlyWholeRecordsAndStopsRecordingOnce) {
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 2 * 8192 + 100;  // the third record is cut after 100 bytes
    matlabhost::testing::OutputCapture capture;
    command(START_FILE);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    sendDatagrams(positionStream(5, [](std::int64_t) { return false; }));
    const double recording = counters()["recording"];
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(queued(), 5u) << "acquisition goes on";
    stop();
    capture.stop();
    EXPECT_EQ(recording, 0);
    EXPECT_EQ(fileBytes(corvid::sdr::pulsetap::mFilename).size(), 2u * 8192);
    const std::string line = "[pulsetap] writing " + corvid::sdr::pulsetap::mFilename + " failed: File too large; recording stopped\n";
    const std::string err = capture.err();
    EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line), err.rfind(line)) << "said once";
}

// The producer cannot raise a warning (it never touches the host): it hands the failure over
// and the caller's next call raises pulsetap:recordingStopped, once, before its command runs;
// made an error (warning('error', id)), that call fails having changed nothing, and the
// acquisition goes on for the next.
TEST_F(Recording, AStoppedRecordingIsAWarningWithItsIdentifierInTheNextCall) {
    auto& engine = *module->getEngine();
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 2 * 8192 + 100;
    command(START_FILE);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    sendDatagrams(positionStream(5, [](std::int64_t) { return false; }));
    // The failure is the third record's, so it is handed over once that datagram is queued.
    ASSERT_TRUE(testsupport::waitUntil([] { return corvid::sdr::pulsetap::recordingStopped.load() != 0; },
                                       std::chrono::seconds(10)));
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);

    matlabhost::EngineAccess::clearLastWarning(engine);
    std::string raised;
    matlabhost::EngineAccess::setWarningHandler(
        *module->getEngine(), [&](const std::string& id, const std::string& text) {
            raised = id;
            throw matlab::engine::MATLABException(id, text);  // as warning('error', id) makes it
        });
    EXPECT_EQ(testsupport::raisedError([&] { request(GET_UAS_CIP, Uas_Cip); }).rfind("pulsetap:recordingStopped: ", 0),
              0u);
    matlabhost::EngineAccess::setWarningHandler(*module->getEngine(), nullptr);
    EXPECT_EQ(raised, "pulsetap:recordingStopped");
    EXPECT_EQ(queued(), 5u) << "the request that failed took nothing";

    EXPECT_EQ(counters()["recording"], 0) << "the next call runs, and raises nothing more";
    EXPECT_EQ(matlabhost::EngineAccess::lastWarningId(engine), "pulsetap:recordingStopped");
    EXPECT_EQ(matlabhost::EngineAccess::lastWarningText(engine),
              "recording stopped: writing " + corvid::sdr::pulsetap::mFilename +
                  " failed (File too large) after 2 whole records; acquisition goes on without recording, and the "
                  "next START records into a new file");
    matlabhost::EngineAccess::clearLastWarning(engine);
    stop();
    EXPECT_EQ(matlabhost::EngineAccess::lastWarningId(engine), "") << "said once";
}

// The folder of a running recording is deleted: the module notices within a few hundred
// records, says so once, stops recording, and acquisition goes on.
TEST_F(Recording, ADeletedFolderStopsTheRecordingWithOneLine) {
    matlabhost::testing::OutputCapture capture;
    command(START_FILE);
    const std::string path = corvid::sdr::pulsetap::mFilename;
    sendDatagrams(positionStream(10, [](std::int64_t) { return false; }));
    EXPECT_EQ(counters()["recording"], 1);
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(rmdir(directory.c_str()), 0);
    const std::size_t more = 2 * DataFile::LinkCheckEvery;
    sendDatagrams(positionStream(static_cast<std::int64_t>(more), [](std::int64_t) { return false; }));
    const double recording = counters()["recording"];
    EXPECT_EQ(queued(), 10 + more) << "acquisition goes on";
    stop();
    capture.stop();
    EXPECT_EQ(recording, 0);
    const std::string line = "[pulsetap] writing " + path + " failed: No such file or directory; recording stopped\n";
    const std::string err = capture.err();
    EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line), err.rfind(line)) << "said once";
}

class RecordingSmallQueue : public Recording {
protected:
    RecordingSmallQueue() : Recording(4) {}
};

TEST_F(RecordingSmallQueue, QueueFullRecordsTheRefusedDatagramSaysSoOnceAndTheSkipRecordsOn) {
    matlabhost::testing::OutputCapture capture;
    command(START_FILE);
    const auto samples = positionStream(6, [](std::int64_t) { return false; });
    sendDatagrams(std::vector<std::uint16_t>(samples.begin(), samples.begin() + 4 * 4096));
    ASSERT_TRUE(sender->send(samples.data() + 4 * 4096, 8192));
    ASSERT_TRUE(testsupport::waitUntil([] { return corvid::sdr::pulsetap::done.load(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(sender->send(samples.data() + 5 * 4096, 8192));  // after the producer ended: never received
    // Halted: the four queued come out first (no marker among them: no PRI), then a caller
    // who asks for outputs is told why nothing more comes.
    EXPECT_EQ(request(INIT_PRI_UAS, Uas_Pri).status, 0);
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(testsupport::raisedError([&] { request(INIT_PRI_UAS, Uas_Pri); })
                  .rfind("pulsetap:halted: INIT_PRI_UAS returns nothing: collection halted because the queue "
                         "was full at 4 datagrams",
                         0),
              0u);
    EXPECT_TRUE(command(INIT_PRI_UAS, {factory.createArray<double>({Uas_Pri, 1})}, 0).empty());
    // Collecting again after the skip, into the same file: the sixth, sent once more.
    command(factory.createCharArray("SKIP_TO_LIVE"));
    sendDatagrams(std::vector<std::uint16_t>(samples.begin() + 5 * 4096, samples.end()));
    EXPECT_EQ(counters()["recording"], 1);
    stop();
    capture.stop();
    const std::string err = capture.err();
    EXPECT_EQ(err.find("Error -- queue full.\n"), err.rfind("Error -- queue full.\n"));
    EXPECT_NE(err.find("Error -- queue full.\n"), std::string::npos);
    EXPECT_EQ(queued(), 0u);
    const auto bytes = fileBytes(corvid::sdr::pulsetap::mFilename);
    ASSERT_EQ(bytes.size(), 6u * 8192);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const char*>(samples.data())));
}

}  // namespace
}  // namespace streamtest

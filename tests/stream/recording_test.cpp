// Recording: every datagram received while recording lands in the data file, byte for byte;
// a recording never replaces an earlier one.
#include <dirent.h>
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
    EXPECT_EQ(pulsetapstate::mFilename.substr(0, directory.size() + 6), directory + "/KORV_");
    const auto bytes = fileBytes(pulsetapstate::mFilename);
    ASSERT_EQ(bytes.size(), 24576u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const char*>(samples.data())));
}

TEST_F(Recording, LaterRecordingsInTheSameMinuteKeepTheFirst) {
    awayFromTheMinuteEnd();
    command(START_FILE);
    sendDatagrams(positionStream(1, [](std::int64_t) { return false; }));
    stop();
    const std::string first = pulsetapstate::mFilename;
    // A plain START after START_FILE records too, and says why.
    matlabhost::testing::OutputCapture capture;
    start();
    capture.stop();
    EXPECT_EQ(capture.out(),
              "File requested\n[pulsetap] recording: START_FILE was used since load, so every START records until "
              "clear pulsetap\nFile Open:\n");
    sendDatagrams(positionStream(2, [](std::int64_t) { return false; }));
    stop();
    const std::string second = pulsetapstate::mFilename;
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

TEST_F(Recording, AnAcquisitionThatReceivedNothingLeavesAnEmptyFile) {
    command(START_FILE);
    stop();
    ASSERT_EQ(filesIn(directory).size(), 1u);
    EXPECT_EQ(fileBytes(pulsetapstate::mFilename).size(), 0u);
}

TEST_F(Recording, OpenFailureLeavesAcquisitionRunning) {
    setenv("PULSETAP_DATA_DIR", (directory + "/missing").c_str(), 1);
    matlabhost::testing::OutputCapture capture;
    command(START_FILE);
    sendDatagrams(positionStream(2, [](std::int64_t) { return false; }));
    capture.stop();
    EXPECT_EQ(capture.out(), "File requested\nopen fail\n");
    EXPECT_NE(capture.err().find(directory + "/missing/KORV_"), std::string::npos) << capture.err();
    EXPECT_NE(capture.err().find("No such file or directory"), std::string::npos) << capture.err();
    EXPECT_EQ(queued(), 2u);
}

class RecordingSmallQueue : public Recording {
protected:
    RecordingSmallQueue() : Recording(4) {}
};

TEST_F(RecordingSmallQueue, QueueFullRecordsTheRefusedDatagramAndSaysSoOnce) {
    matlabhost::testing::OutputCapture capture;
    command(START_FILE);
    const auto samples = positionStream(6, [](std::int64_t) { return false; });
    sendDatagrams(std::vector<std::uint16_t>(samples.begin(), samples.begin() + 4 * 4096));
    ASSERT_TRUE(sender->send(samples.data() + 4 * 4096, 8192));
    ASSERT_TRUE(testsupport::waitUntil([] { return pulsetapstate::done.load(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(sender->send(samples.data() + 5 * 4096, 8192));  // after the producer ended: never received
    // Halted: requests do nothing.
    EXPECT_FALSE(request(INIT_PRI_UAS, Uas_Pri).outputsSet);
    stop();
    capture.stop();
    const std::string err = capture.err();
    EXPECT_EQ(err.find("Error -- queue full.\n"), err.rfind("Error -- queue full.\n"));
    EXPECT_NE(err.find("Error -- queue full.\n"), std::string::npos);
    EXPECT_EQ(queued(), 0u);
    const auto bytes = fileBytes(pulsetapstate::mFilename);
    ASSERT_EQ(bytes.size(), 5u * 8192);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const char*>(samples.data())));
}

}  // namespace
}  // namespace streamtest

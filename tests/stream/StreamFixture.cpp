/*
 * Sets up a module and a UDP sender on one free port, then gives tests a round trip: samples go
 * out as datagrams, wait in the module's queue and come back as the result of a request. Commands
 * and requests all pass through one call path that builds the argument list. A test starts the
 * module before sending, and sends before it requests, because sending waits on the queue level.
 * Helpers also read the DEBUG counters and parse captured text.
 */
#include "StreamFixture.hpp"

#include <chrono>
#include <sstream>

#include "TestSupport.hpp"

namespace streamtest {

// Only the capacity is stored; the module is built in SetUp, so a derived fixture can choose its
// queue size through this constructor.
StreamFixture::StreamFixture(std::size_t queueCapacity) : queueCapacity_(queueCapacity) {}

void StreamFixture::SetUp() {
    module = std::make_unique<MexFunction>(queueCapacity_);
    port = testsupport::freeUdpPort();
    // Set before any START, so that the module listens where the sender aims.
    module->port = port;
    sender = std::make_unique<netcheck::UdpSender>("127.0.0.1", port);
}

void StreamFixture::TearDown() { module.reset(); }

std::vector<md::Array> StreamFixture::command(double code, std::vector<md::Array> extra, std::size_t nargout) {
    return command(factory.createScalar(code), std::move(extra), nargout);
}

std::vector<md::Array> StreamFixture::command(md::Array name, std::vector<md::Array> extra, std::size_t nargout) {
    std::vector<md::Array> inputs{std::move(name)};
    for (auto& a : extra) inputs.push_back(std::move(a));
    return matlabhost::testing::call(*module, nargout, std::move(inputs));
}

// True once at least `count` datagrams are queued, false after ten seconds. A module without a
// queue counts as holding none.
bool StreamFixture::waitQueued(std::size_t count) {
    return testsupport::waitUntil([&] { return queued() >= count; }, std::chrono::seconds(10));
}

void StreamFixture::sendDatagrams(const std::vector<std::uint16_t>& samples) {
    // Batches small enough for the kernel's default socket buffer, so nothing is lost.
    constexpr std::size_t Batch = 8;
    // Whole datagrams only: samples beyond the last full one are not sent.
    const std::size_t datagrams = samples.size() / Samples_Per_Datagram;
    // Waiting is relative to this level, so a backlog may already exist. With 3 queued and 20 to
    // send, the waits are for 11, 19 and 23.
    const std::size_t before = queued();
    for (std::size_t d = 0; d < datagrams; ++d) {
        ASSERT_TRUE(sender->send(samples.data() + d * Samples_Per_Datagram, Datagram_Bytes));
        if ((d + 1) % Batch == 0 || d + 1 == datagrams) {
            ASSERT_TRUE(waitQueued(before + d + 1)) << "datagram " << d;
        }
    }
}

std::vector<std::uint16_t> StreamFixture::positionStream(std::int64_t datagrams,
                                                         const std::function<bool(std::int64_t)>& isZero) {
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(datagrams) * Samples_Per_Datagram);
    // positionValue runs from 1 to 65535 and then starts over, so a zero in the stream can only
    // come from `isZero`.
    for (std::size_t g = 0; g < samples.size(); ++g)
        samples[g] = isZero(static_cast<std::int64_t>(g)) ? 0 : positionValue(static_cast<std::int64_t>(g));
    return samples;
}

Result StreamFixture::request(double code, std::size_t elements, double fill) {
    md::Array input;
    // The PRI commands take and return doubles, the others int16, so the input class and the
    // reading of output 1 both follow this flag.
    const bool pri = code == INIT_PRI_UAS || code == INIT_PRI_WX;
    if (pri) {
        auto a = factory.createArray<double>({elements, 1});
        for (auto& v : a) v = fill;
        input = a;
    } else {
        auto a = factory.createArray<std::int16_t>({elements, 1});
        for (auto& v : a) v = static_cast<std::int16_t>(fill);
        input = a;
    }
    auto outputs = command(code, {input}, 2);
    Result result;
    result.outputsSet = matlabhost::testing::isSet(outputs[0]);
    // Unset outputs leave status at -1 and samples empty, which a test can tell from a reported
    // status of 0.
    if (!result.outputsSet) return result;
    result.status = *md::TypedArray<double>(outputs[0]).begin();
    if (pri) {
        const md::TypedArray<double> a(outputs[1]);
        result.samples.assign(a.begin(), a.end());
    } else {
        const md::TypedArray<std::int16_t> a(outputs[1]);
        result.samples.assign(a.begin(), a.end());
    }
    return result;
}

double StreamFixture::Counters::operator[](const std::string& name) const {
    for (std::size_t k = 0; k < names.size(); ++k)
        if (names[k] == name) return values[k];
    // An unknown name fails the test but does not stop it; the caller goes on with -1.
    ADD_FAILURE() << "no counter " << name;
    return -1;
}

StreamFixture::Counters StreamFixture::counters() {
    const auto outputs = command(DEBUG, {}, 1);
    Counters result;
    // The type is checked first because converting an array of another type to StructArray throws.
    if (!matlabhost::testing::isSet(outputs[0]) || outputs[0].getType() != md::ArrayType::STRUCT) {
        ADD_FAILURE() << "DEBUG returned no struct";
        return result;
    }
    md::StructArray report(outputs[0]);
    EXPECT_EQ(report.getNumberOfElements(), 1u);
    for (const auto& identifier : report.getFieldNames()) {
        const std::string name = identifier;
        const md::Array field = report[0][name];
        EXPECT_EQ(field.getType(), md::ArrayType::DOUBLE) << name;
        EXPECT_EQ(field.getNumberOfElements(), 1u) << name;
        // Name and value are appended together, since lookup by name relies on equal indices.
        result.names.push_back(name);
        result.values.push_back(*md::TypedArray<double>(field).begin());
    }
    return result;
}

std::vector<int> zeroCountLines(const std::string& text) {
    std::vector<int> counts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The first non-digit must be the final blank: "12 " gives 12, while "12", " " and "1 2 "
        // are skipped. The minimum length of 2 guarantees stoi a digit.
        if (line.size() >= 2 && line.back() == ' ' && line.find_first_not_of("0123456789") == line.size() - 1)
            counts.push_back(std::stoi(line));
    }
    return counts;
}

}  // namespace streamtest

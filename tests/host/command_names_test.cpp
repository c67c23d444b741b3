// Commands by name: every name of pulsetap's two tables and navwatch's gives its code in
// any case, as char and as string; a name that is none of them is an error listing the
// names; numbers keep the meaning they had, and no number reaches a name-only command.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "NavwatchCommands.hpp"
#include "mexutil/CommandNames.hpp"
#include "mexutil/PulsetapCommands.hpp"

namespace md = matlab::data;
namespace pc = corvid::sdr::pulsetap;
namespace nw = corvid::sdr::navwatch;

// Compiled with -DDEBUG=1 (command_names_debug_macro.cpp): the table seen from there.
extern const mexutil::CommandName* debugBuildPacketNames;
extern std::size_t debugBuildPacketNameCount;

namespace {
struct Probe : matlab::mex::Function {};

struct Failure {
    std::string id, message;
};
Failure failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const matlab::engine::MATLABException& e) {
        return {e.getMessageID(), e.what()};
    }
    return {"(no error)", ""};
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
// "Get_Uas_Cip": upper after every underscore and at the start.
std::string mixed(std::string text) {
    bool up = true;
    for (char& c : text) {
        c = static_cast<char>(up ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
        up = c == '_';
    }
    return text;
}

struct TableCase {
    const char* module;
    mexutil::CommandTable table;
    std::vector<std::pair<const char*, mexutil::CommandCode>> expected;  // name = code, in listed order
};

// The names the command tables give, written out here again so that a table entry that
// moves or changes its code shows.
const TableCase Tables[] = {
    {"pulsetap (packet build)",
     pc::packetBuildNames,
     {{"STOP", 0}, {"START", 1}, {"INIT_PRI_UAS", 2}, {"GET_UAS_CIP", 3}, {"INIT_PRI_WX", 4}, {"GET_WX_CIP", 5},
      {"SET_LISTENING_ADDR", 6}, {"START_FILE", 7}, {"DEBUG", 8}, {"START_FILE_WX", 9},
      {"SKIP_TO_LIVE", pc::SKIP_TO_LIVE}, {"QUIET", pc::QUIET}, {"SET_INTERFACE", pc::SET_INTERFACE},
      {"LAST_CIP", pc::LAST_CIP}}},
    {"pulsetap (stream build)",
     pc::streamBuildNames,
     {{"STOP", 0}, {"START", 1}, {"INIT_PRI_UAS", 2}, {"GET_UAS_CIP", 3}, {"INIT_PRI_WX", 4}, {"GET_WX_CIP", 5},
      {"SET_LISTENING_ADDR", 6}, {"START_FILE", 7}, {"DEBUG", 8}, {"SKIP_TO_LIVE", pc::SKIP_TO_LIVE},
      {"QUIET", pc::QUIET}, {"SET_INTERFACE", pc::SET_INTERFACE}, {"LAST_CIP", pc::LAST_CIP}}},
    {"navwatch",
     nw::commandNames,
     {{"STOP", 0}, {"START", 1}, {"TIME", 2}, {"QUIET", nw::QUIET}, {"SET_INTERFACE", nw::SET_INTERFACE}}},
};

// A table with two names for one code, or one name twice, is refused where it is declared.
constexpr mexutil::CommandName SharedCode[] = {{"STOP", 0}, {"START", 1}, {"HALT", 0}};
constexpr mexutil::CommandName SharedName[] = {{"STOP", 0}, {"START", 1}, {"START", 2}};
constexpr mexutil::CommandName Distinct[] = {{"STOP", 0}, {"START", 1}, {"STAR", 2}};
static_assert(!mexutil::distinct(SharedCode) && !mexutil::distinct(SharedName) && mexutil::distinct(Distinct),
              "distinct tells a repeated code and a repeated name from a prefix");
}  // namespace

TEST(CommandNames, EveryNameGivesItsCodeInAnyCaseAsCharAndAsString) {
    Probe probe;
    const mexutil::ErrorReporter errors(probe.getEngine(), "probe");
    md::ArrayFactory f;
    for (const TableCase& t : Tables) {
        ASSERT_EQ(t.table.count, t.expected.size()) << t.module;
        for (std::size_t k = 0; k < t.expected.size(); ++k) {
            const std::string name = t.expected[k].first;
            EXPECT_EQ(t.table.first[k].name, name) << t.module;
            for (const std::string& spelling : {name, lower(name), mixed(name)}) {
                EXPECT_EQ(mexutil::commandOf(errors, f.createCharArray(spelling), t.table), t.expected[k].second)
                    << t.module << ", char '" << spelling << "'";
                EXPECT_EQ(mexutil::commandOf(errors, f.createScalar(spelling), t.table), t.expected[k].second)
                    << t.module << ", string \"" << spelling << "\"";
            }
        }
    }
}

TEST(CommandNames, ANameThatIsNoneOfThemIsAnErrorListingTheNames) {
    Probe probe;
    const mexutil::ErrorReporter errors(probe.getEngine(), "pulsetap");
    md::ArrayFactory f;
    md::StringArray missing = f.createArray<md::MATLABString>({1, 1});  // <missing>
    const std::vector<std::pair<const char*, md::Array>> unknown = {
        {"a word", f.createCharArray("FETCH")},
        {"a code as text", f.createCharArray("3")},
        {"a name with a space", f.createScalar("START ")},
        {"a name cut short", f.createScalar("STAR")},
        {"a name run on", f.createScalar("STARTS")},
        {"empty char", f.createCharArray("")},
        {"empty string array", f.createArray<md::MATLABString>({0, 0})},
        {"missing string", missing},
        {"non-ASCII letters", f.createScalar(u"ST\u00c4RT")},
        {"the packet build's 9 in the stream build", f.createScalar("START_FILE_WX")},
    };
    const std::string names = "STOP, START, INIT_PRI_UAS, GET_UAS_CIP, INIT_PRI_WX, GET_WX_CIP, SET_LISTENING_ADDR, "
                              "START_FILE, DEBUG, SKIP_TO_LIVE";
    for (const auto& c : unknown) {
        const Failure failure = failureOf([&] { mexutil::commandOf(errors, c.second, pc::streamBuildNames); });
        EXPECT_EQ(failure.id, "pulsetap:unknownCommand") << c.first;
        EXPECT_NE(failure.message.find("the commands are " + names), std::string::npos) << c.first << ": " << failure.message;
    }
    EXPECT_NE(failureOf([&] { mexutil::commandOf(errors, f.createScalar("fetch"), pc::streamBuildNames); })
                  .message.find("unknown command \"fetch\""),
              std::string::npos)
        << "the message shows what was given";
    // A name of a million characters: quoted in part, with its length, and the list follows whole.
    const std::string message =
        failureOf([&] { mexutil::commandOf(errors, f.createCharArray(std::string(1048576, 'A')), pc::streamBuildNames); })
            .message;
    EXPECT_EQ(message, "unknown command \"" + std::string(40, 'A') + "...\" (1048576 characters); the commands are " +
                           mexutil::CommandTable(pc::streamBuildNames).list() +
                           " (any case), or their codes as numbers");
}

TEST(CommandNames, NumbersKeepTheirMeaningAndNeverReachANameOnlyCommand) {
    Probe probe;
    const mexutil::ErrorReporter errors(probe.getEngine(), "probe");
    md::ArrayFactory f;
    for (double code : {0.0, 3.0, 9.0, 10.0, -1.0, 2147483647.0})
        EXPECT_EQ(mexutil::commandOf(errors, f.createScalar(code), pc::packetBuildNames), static_cast<mexutil::CommandCode>(code));
    EXPECT_EQ(mexutil::commandOf(errors, f.createScalar<std::int8_t>(5), pc::packetBuildNames), 5);
    // SKIP_TO_LIVE's code as a number is no int32: an error, never the command.
    EXPECT_EQ(failureOf([&] {
                  mexutil::commandOf(errors, f.createScalar(static_cast<double>(pc::SKIP_TO_LIVE)), pc::packetBuildNames);
              }).id,
              "probe:badArgument");
    EXPECT_EQ(failureOf([&] { mexutil::commandOf(errors, f.createScalar(true), pc::packetBuildNames); }).id,
              "probe:badArgument");
    EXPECT_EQ(mexutil::CommandTable(pc::packetBuildNames).nameOf(pc::SKIP_TO_LIVE), "SKIP_TO_LIVE");
    EXPECT_EQ(mexutil::CommandTable(pc::packetBuildNames).nameOf(42), "42");
}

// A source compiled with -DDEBUG=1 includes the header: the enumerator is declared, the
// macro keeps its value there (static_assert in that file), and its table is this one.
TEST(CommandNames, TheCommandHeaderCompilesUnderADebugMacro) {
    ASSERT_EQ(debugBuildPacketNameCount, mexutil::CommandTable(pc::packetBuildNames).count);
    EXPECT_STREQ(debugBuildPacketNames[8].name, "DEBUG");
    EXPECT_EQ(debugBuildPacketNames[8].code, 8);
}

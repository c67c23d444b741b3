// The modules' one printing facility: which lines a quiet module keeps, how the start-up
// setting is read, and the order of both streams in one log.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <thread>

#include "base/Messages.hpp"
#include "matlabhost/testing/ModuleHarness.hpp"

namespace {

using corvid::base::Messages;
using corvid::base::Stream;
using matlabhost::testing::MergedOutputCapture;
using matlabhost::testing::OutputCapture;

// Every kind of line once: notes (one of them written piece by piece) and warnings, on
// both streams.
void printEveryKind(const Messages& messages) {
    messages.note(Stream::out, "note out %d\n", 1);
    messages.note(Stream::err, "note err\n");
    messages.noteBy(Stream::out, [](std::FILE* out) {
        std::fprintf(out, "piece, ");
        std::fprintf(out, "piece\n");
    });
    messages.warn(Stream::out, "warning out\n");
    messages.warn(Stream::err, "warning err %s\n", "!");
}

TEST(Messages, AQuietModuleKeepsOnlyItsWarnings) {
    struct Case {
        bool quiet;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {false, "note out 1\npiece, piece\nwarning out\n", "note err\nwarning err !\n"},
        {true, "warning out\n", "warning err !\n"},
    };
    for (const Case& c : cases) {
        Messages messages(!c.quiet);
        messages.setQuiet(c.quiet);  // the switch, from the opposite setting
        OutputCapture capture;
        printEveryKind(messages);
        capture.stop();
        EXPECT_EQ(capture.out(), c.out) << "quiet " << c.quiet;
        EXPECT_EQ(capture.err(), c.err) << "quiet " << c.quiet;
    }
}

TEST(Messages, TheStartUpSettingComesFromPulsetapQuiet) {
    struct Case {
        const char* value;  // null: unset
        bool quiet;
        const char* err;    // what reading it says
    };
    const Case cases[] = {
        {nullptr, false, ""},
        {"", false, ""},
        {"0", false, ""},
        {"1", true, ""},
        {"yes", false, "[pulsetap] ignoring PULSETAP_QUIET=\"yes\": 1 (quiet) or 0\n"},
        {"1 ", false, "[pulsetap] ignoring PULSETAP_QUIET=\"1 \": 1 (quiet) or 0\n"},
    };
    for (const Case& c : cases) {
        if (c.value)
            setenv("PULSETAP_QUIET", c.value, 1);
        else
            unsetenv("PULSETAP_QUIET");
        OutputCapture capture;
        const Messages messages;
        capture.stop();
        EXPECT_EQ(messages.quiet(), c.quiet) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(capture.err(), c.err) << (c.value ? c.value : "(unset)");
    }
    unsetenv("PULSETAP_QUIET");
}

// Standard output goes to a file here, so it is block-buffered, as under `2>&1 > log`.
TEST(Messages, BothStreamsKeepTheOrderOfTheirLinesInOneLog) {
    const Messages messages(false);
    MergedOutputCapture log;
    messages.note(Stream::out, "1 out\n");
    messages.note(Stream::err, "2 err\n");
    messages.note(Stream::out, "3 out, ");
    messages.noteBy(Stream::out, [](std::FILE* out) { std::fprintf(out, "continued\n"); });
    messages.warn(Stream::err, "4 err\n");
    // A worker's lines take their place too.
    std::thread worker([&] {
        messages.warn(Stream::out, "5 out\n");
        messages.note(Stream::err, "6 err\n");
    });
    worker.join();
    messages.note(Stream::out, "7 out\n");
    EXPECT_EQ(log.text(), "1 out\n2 err\n3 out, continued\n4 err\n5 out\n6 err\n7 out\n");
}

}  // namespace

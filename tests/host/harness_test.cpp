// The test host: argument lists as MATLAB builds them, and output capture.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <thread>

#include "matlabhost/testing/ModuleHarness.hpp"
#include "mexAdapter.hpp"  // this program's one module source: CountingModule

namespace md = matlab::data;

namespace {
// Reports how many outputs it was given and sets the ones the caller names.
struct CountingModule : matlab::mex::Function {
    md::ArrayFactory factory;
    // 99 matches none of the slot counts used below, so reading 0 after a call proves that the
    // operator ran and was given no slots.
    std::size_t seen = 99;
    void operator()(matlab::mex::ArgumentList outputs, matlab::mex::ArgumentList inputs) override {
        seen = outputs.size();
        if (outputs.empty()) return;
        outputs[0] = factory.createScalar(static_cast<double>(outputs.size()));
        // Any input asks for a write to the sixth slot. With six slots it succeeds; with two it is
        // past the end and must throw.
        if (!inputs.empty()) outputs[5] = factory.createScalar(1.0);
    }
};
}  // namespace

TEST(ArgumentList, OutputsHaveAsManySlotsAsTheCallerAsked) {
    CountingModule module;
    auto outputs = matlabhost::testing::call(module, 0, {});
    EXPECT_TRUE(outputs.empty());
    EXPECT_EQ(module.seen, 0u);
    outputs = matlabhost::testing::call(module, 1, {});
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(*md::TypedArray<double>(outputs[0]).begin(), 1.0);
    // The module fills slots 0 and 5 of the six. Slot 4 stays untouched, which lets isSet be
    // checked both ways.
    outputs = matlabhost::testing::call(module, 6, {md::ArrayFactory().createScalar(0.0)});
    EXPECT_EQ(*md::TypedArray<double>(outputs[0]).begin(), 6.0);
    EXPECT_TRUE(matlabhost::testing::isSet(outputs[5]));
    EXPECT_FALSE(matlabhost::testing::isSet(outputs[4]));
}

TEST(ArgumentList, IndexPastTheEndThrowsTheInterfaceText) {
    CountingModule module;
    try {
        // The module writes outputs[0] first, then fails at outputs[5]; the exception has to
        // travel through call to reach the handler here.
        matlabhost::testing::call(module, 2, {md::ArrayFactory().createScalar(0.0)});
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "ArgumentList index out of range.");
    }
}

TEST(OutputCapture, CatchesPrintfStreamsAndOtherThreads) {
    matlabhost::testing::OutputCapture capture;
    std::printf("printf line\n");
    std::cout << "cout line" << std::endl;
    // Joining before stop() guarantees that the worker's line is written while capture is still
    // on.
    std::thread([] { std::cerr << "worker line\n"; }).join();
    capture.stop();
    EXPECT_EQ(capture.out(), "printf line\ncout line\n");
    EXPECT_EQ(capture.err(), "worker line\n");
}

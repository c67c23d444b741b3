// The engine's feval: error raises, warning hands its identifier and text to the host and
// returns (or raises, where the host made that warning an error).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "matlabhost/EngineAccess.hpp"
#include "matlabhost/testing/ModuleHarness.hpp"

namespace {

namespace md = matlab::data;
using matlab::engine::MATLABEngine;
using matlab::engine::MATLABException;
using matlabhost::EngineAccess;

// One way of calling error or warning, with the identifier and message it should produce. A form
// without an identifier expects an empty id, not a null one.
struct Form {
    const char* name;
    std::vector<std::string> texts;  // the arguments, as char arrays
    const char* id;
    const char* text;
};
// The third form guards the percent sign: "100% as given" must come through literally. Treated as
// a format string, its "% a" would be read as a conversion.
const Form forms[] = {
    {"text", {"plain words"}, "", "plain words"},
    {"id and text", {"mod:why", "said so"}, "mod:why", "said so"},
    {"id, %s and text", {"mod:why", "%s", "100% as given"}, "mod:why", "100% as given"},
};

std::vector<md::Array> arguments(const Form& form) {
    md::ArrayFactory factory;
    std::vector<md::Array> args;
    for (const auto& text : form.texts) args.push_back(factory.createCharArray(text));
    return args;
}

TEST(Engine, ErrorRaisesWithItsIdentifier) {
    for (const Form& form : forms) {
        // A new engine for each form keeps one case's state out of the next.
        MATLABEngine engine;
        try {
            engine.feval(u"error", 0, arguments(form));
            // ADD_FAILURE records the problem without leaving the function, so the remaining forms
            // still run.
            ADD_FAILURE() << form.name << ": error returned";
        } catch (const MATLABException& e) {
            EXPECT_EQ(e.getMessageID(), form.id) << form.name;
            EXPECT_EQ(e.getMessageText(), form.text) << form.name;
        }
    }
}

TEST(Engine, WarningWithoutAHostIsPrintedAndRemembered) {
    for (const Form& form : forms) {
        MATLABEngine engine;
        matlabhost::testing::OutputCapture capture;
        EXPECT_NO_THROW(engine.feval(u"warning", 0, arguments(form))) << form.name;
        // Capture ends before the checks, so the text is complete and a failure report goes to the
        // real streams.
        capture.stop();
        EXPECT_EQ(capture.err(), std::string("Warning: ") + form.text + "\n") << form.name;
        EXPECT_EQ(EngineAccess::lastWarningId(engine), form.id) << form.name;
        EXPECT_EQ(EngineAccess::lastWarningText(engine), form.text) << form.name;
    }
}

TEST(Engine, AHostShowsTheWarningOrMakesItAnError) {
    const Form& form = forms[2];
    MATLABEngine engine;
    std::string shown;
    // The handler writes to shown by reference, so shown has to live as long as the handler is
    // installed.
    EngineAccess::setWarningHandler(engine, [&](const std::string& id, const std::string& text) {
        shown = id + "|" + text;
    });
    matlabhost::testing::OutputCapture capture;
    engine.feval(u"warning", 0, arguments(form));
    EXPECT_EQ(shown, "mod:why|100% as given");
    // warning('error', id): the host raises it, and it leaves feval as an error would.
    EngineAccess::setWarningHandler(engine, [](const std::string& id, const std::string& text) {
        throw MATLABException(id, text);
    });
    EXPECT_THROW(engine.feval(u"warning", 0, arguments(form)), MATLABException);
    capture.stop();
    // One capture spans both calls, so neither the handled warning nor the raised one may print
    // anything.
    EXPECT_EQ(capture.err(), "") << "a host's warning is the host's to print";
}

TEST(Engine, OtherFunctionsAreRefused) {
    MATLABEngine engine;
    try {
        engine.feval(u"disp", 0, arguments(forms[0]));
        ADD_FAILURE() << "disp was run";
    } catch (const MATLABException& e) {
        EXPECT_EQ(e.getMessageID(), "matlabhost:unsupported");
    }
}

}  // namespace

// The modules' argument helpers: checked conversions with module:reason identifiers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mexutil/Arguments.hpp"

namespace md = matlab::data;

namespace {
// An empty MEX function whose one use is its getEngine(), which each test hands to an
// ErrorReporter so that the helpers can raise MATLAB errors without a real module around them.
struct Probe : matlab::mex::Function {};

// Runs the action and turns its result into text: the identifier of the MATLABException it threw,
// or "(no error)" when it returned. A check that wrongly lets a value through then shows as a
// plain string mismatch. Exceptions of unrelated types are not caught here and fail the test by
// themselves.
std::string errorId(const std::function<void()>& action) {
    try {
        action();
    } catch (const matlab::engine::MATLABException& e) {
        return e.getMessageID();
    }
    return "(no error)";
}
}  // namespace

TEST(CommandCode, EveryNumericClassGivesTheSameCode) {
    Probe probe;
    // The name given here becomes the part before the colon in every identifier expected below, as
    // in "probe:badArgument".
    mexutil::ErrorReporter errors(probe.getEngine(), "probe");
    md::ArrayFactory f;
    // The ten real numeric classes, one value each. Logical is left out on purpose: the next test
    // expects it to be refused.
    std::vector<md::Array> threes = {f.createScalar(3.0),           f.createScalar(3.0f),
                                     f.createScalar<std::int8_t>(3), f.createScalar<std::uint8_t>(3),
                                     f.createScalar<std::int16_t>(3), f.createScalar<std::uint16_t>(3),
                                     f.createScalar<std::int32_t>(3), f.createScalar<std::uint32_t>(3),
                                     f.createScalar<std::int64_t>(3), f.createScalar<std::uint64_t>(3)};
    for (const auto& three : threes) EXPECT_EQ(mexutil::int32Element0(errors, three, "the code"), 3);
    // Only element 0 counts: the 9 behind it is neither read as the code nor an error.
    EXPECT_EQ(mexutil::int32Element0(errors, f.createArray<double>({1, 2}, {-1, 9}), "the code"), -1);
    // The lowest int32 is still a code, so the range includes its lower end. At the upper end
    // 2147483648.0, one more than the largest int32, is among the bad values of the next test.
    EXPECT_EQ(mexutil::int32Element0(errors, f.createScalar(-2147483648.0), "the code"), INT32_MIN);
}

TEST(CommandCode, ValuesThatAreNoInt32AreErrorsNeverCodes) {
    Probe probe;
    mexutil::ErrorReporter errors(probe.getEngine(), "probe");
    md::ArrayFactory f;
    const double inf = std::numeric_limits<double>::infinity();
    // Besides NaN, the infinities, a fraction and doubles out of range, the two 64-bit integers
    // matter: the low 32 bits of 2^40 and of 2^63 are all zero, so a bare narrowing would turn
    // both into code 0. An empty array has no element 0, and the text "1" and logical true are
    // refused rather than converted.
    std::vector<md::Array> bad = {f.createScalar(std::nan("")),       f.createScalar(inf),
                                  f.createScalar(-inf),               f.createScalar(2.5),
                                  f.createScalar(1e10),               f.createScalar(2147483648.0),
                                  f.createScalar<std::int64_t>(1LL << 40), f.createScalar<std::uint64_t>(1ULL << 63),
                                  f.createArray<double>({0, 0}),      f.createScalar("1"),
                                  f.createScalar(true),               f.createStructArray({1, 1}, {"a"})};
    for (const auto& value : bad)
        EXPECT_EQ(errorId([&] { mexutil::int32Element0(errors, value, "the code"); }), "probe:badArgument");
}

TEST(AsciiText, StringElementZeroBecomesNarrowText) {
    Probe probe;
    mexutil::ErrorReporter errors(probe.getEngine(), "probe");
    md::ArrayFactory f;
    EXPECT_EQ(mexutil::asciiStringElement0(errors, f.createScalar("224.0.0.10"), "the address"), "224.0.0.10");
    // The last letter is U+00E9, 233, beyond the 127 where ASCII ends. The class is right and only
    // the content is not, hence a reason of its own.
    EXPECT_EQ(errorId([&] { mexutil::asciiStringElement0(errors, f.createScalar(u"caf\u00e9"), "a"); }),
              "probe:nonAscii");
    // A char array is another class than a string array, so it is refused even though its text is
    // plain ASCII.
    EXPECT_EQ(errorId([&] { mexutil::asciiStringElement0(errors, f.createCharArray("1.2.3.4"), "a"); }),
              "probe:badArgument");
    EXPECT_EQ(errorId([&] { mexutil::asciiStringElement0(errors, f.createScalar(1.0), "a"); }), "probe:badArgument");
    // A default MATLABString holds no value at all (MATLAB's missing string), which differs from
    // an empty text; it must end in an error before anything reads its characters.
    EXPECT_EQ(errorId([&] {
                  mexutil::asciiStringElement0(errors, f.createScalar(md::MATLABString()), "a");
              }),
              "probe:badArgument");
}

TEST(RequireArray, ClassAndLeastSizeAreCheckedWithTheirOwnReasons) {
    Probe probe;
    mexutil::ErrorReporter errors(probe.getEngine(), "probe");
    md::ArrayFactory f;
    // Exactly the least size passes; one element fewer, 6927, fails below.
    EXPECT_NO_THROW(mexutil::requireArray(errors, f.createArray<double>({6928, 1}), md::ArrayType::DOUBLE, 6928, "X"));
    EXPECT_EQ(errorId([&] {
                  mexutil::requireArray(errors, f.createArray<double>({6927, 1}), md::ArrayType::DOUBLE, 6928, "X");
              }),
              "probe:arrayTooSmall");
    EXPECT_EQ(errorId([&] {
                  mexutil::requireArray(errors, f.createArray<float>({6928, 1}), md::ArrayType::DOUBLE, 6928, "X");
              }),
              "probe:badArgument");
    // Caught by hand because errorId keeps only the identifier, while this checks that the message
    // names the command and the size it needs.
    try {
        mexutil::requireArray(errors, f.createArray<std::int16_t>({10, 1}), md::ArrayType::INT16, 1108480,
                              "GET_UAS_CIP");
        // Without this a call that threw nothing would skip the handler and pass unnoticed.
        ADD_FAILURE() << "a 10-element array passed where 1108480 elements are needed";
    } catch (const matlab::engine::MATLABException& e) {
        EXPECT_NE(e.getMessageText().find("GET_UAS_CIP"), std::string::npos);
        EXPECT_NE(e.getMessageText().find("1108480"), std::string::npos);
    }
}

// A command's needs are checked in one order: the input count, input 1's class, its size
// (elements, or a struct's fields and elements), then the output count. Each row is wrong
// in the way named and in every way checked after it, so it shows which check comes first.
TEST(CallNeeds, EachCallFailsAtTheFirstNeedItMisses) {
    Probe probe;
    mexutil::ErrorReporter errors(probe.getEngine(), "probe");
    md::ArrayFactory f;
    // Runs one check and renders whatever happens as a string, so a single comparison per row
    // covers both kinds of exception and success. The number of output slots stands for the
    // outputs the caller asked for.
    const auto outcome = [&](const mexutil::CallNeeds& needs, std::vector<md::Array> given, std::size_t asked) {
        std::vector<md::Array> slots(asked);
        try {
            needs.check(errors, mexutil::Inputs(given.begin(), given.end()), mexutil::Outputs(slots.begin(), slots.end()));
        } catch (const mexutil::ArgumentIndexError& e) {
            // The index counts from 0 and the size is how many were given: "input 1 of 1" means
            // the second input was wanted from a list of one.
            return std::string(e.outputs ? "output " : "input ") + std::to_string(e.index) + " of " +
                   std::to_string(e.size);
        } catch (const matlab::engine::MATLABException& e) {
            return std::string(e.getMessageID()) + ": " + e.getMessageText();
        }
        return std::string("(no error)");
    };
    const auto samples = mexutil::CallNeeds("X").array(md::ArrayType::DOUBLE, 4).outputs(2);
    const auto record = mexutil::CallNeeds("T").structure(2, "the record").outputs(2);
    const md::Array code = f.createScalar(2.0);
    const md::Array twoFields = f.createStructArray({1, 1}, {"a", "b"});
    struct Row {
        const char* what;
        // A reference, so the needs must be named objects that outlive the rows, as samples and
        // record do.
        const mexutil::CallNeeds& needs;
        std::vector<md::Array> given;
        std::size_t asked;
        std::string expected;
    };
    // In the first row only the code is given, so index 1 is missing from a list of 1; no output
    // was asked for either, yet the input is what gets reported. The row with one field is also
    // empty, and the field count wins. With one output asked for where two are needed, index 1 is
    // again the first one missing: "output 1 of 1".
    const Row rows[] = {
        {"no array, no output", samples, {code}, 0, "input 1 of 1"},
        {"another class, too small, no output", samples, {code, f.createArray<std::int16_t>({1, 1})}, 0,
         "probe:badArgument: X needs a double array as its second argument, but an int16 array was given"},
        {"too small, no output", samples, {code, f.createArray<double>({3, 1})}, 0,
         "probe:arrayTooSmall: X needs an array of at least 4 elements, but the one given has 3"},
        {"one output", samples, {code, f.createArray<double>({4, 1})}, 1, "output 1 of 1"},
        {"all it needs", samples, {code, f.createArray<double>({4, 1})}, 2, "(no error)"},
        {"no struct, no output", record, {code, f.createScalar(1.0)}, 0,
         "probe:wrongClass: T needs the record as its second input, but a double array was given"},
        {"one field, empty, no output", record, {code, f.createStructArray({0, 0}, {"a"})}, 0,
         "probe:tooFewFields: T needs a struct with at least 2 fields (filled by position), but the one given has 1"},
        {"empty, no output", record, {code, f.createStructArray({0, 0}, {"a", "b"})}, 0,
         "probe:emptyStruct: T needs a struct with at least one element, but the one given is empty"},
        {"a struct, one output", record, {code, twoFields}, 1, "output 1 of 1"},
        {"a struct, both outputs", record, {code, twoFields}, 2, "(no error)"},
    };
    for (const Row& row : rows) EXPECT_EQ(outcome(row.needs, row.given, row.asked), row.expected) << row.what;
    // A command that reads three inputs and is given two fails on the count.
    EXPECT_EQ(outcome(mexutil::CallNeeds("A").inputs(3), {code, f.createScalar(1.0)}, 0), "input 2 of 2");
}

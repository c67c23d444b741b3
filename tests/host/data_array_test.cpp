// The host's data interface: value semantics, class checks, struct field order.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "MatlabDataArray.hpp"
#include "matlabhost/mex/MexIORange.hpp"
#include "mex.hpp"

namespace md = matlab::data;

TEST(DataArray, WritingACopyLeavesTheOriginalUnchanged) {
    md::ArrayFactory factory;
    md::TypedArray<double> original = factory.createArray<double>({2, 2}, {1, 2, 3, 4});
    md::Array shared = original;
    md::TypedArray<double> copy(shared);
    // This first write is where the copy has to part from the data it shares; the iterator write
    // after it then lands in the copy's own elements. Indexes 0 and 3 change, so 1, 2, 3, 4
    // becomes 42, 2, 3, 7.
    copy[0] = 42;
    *(copy.begin() + 3) = 7;
    EXPECT_EQ(std::vector<double>(original.begin(), original.end()), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(std::vector<double>(copy.begin(), copy.end()), (std::vector<double>{42, 2, 3, 7}));
}

TEST(DataArray, MovedArrayIsWrittenInPlace) {
    md::ArrayFactory factory;
    md::Array input = factory.createArray<std::int16_t>({3, 1});
    // The move gives up input's hold on the data and leaves typed as sole owner. Passing input as
    // an lvalue would leave two owners, and the writable begin() below would have to copy.
    md::TypedArray<std::int16_t> typed(std::move(input));
    // The address is taken through a const reference because begin() on a non-const array is write
    // access and may itself move the data. Reading both addresses that way would compare the
    // result with itself.
    const std::int16_t* before = &*static_cast<const md::TypedArray<std::int16_t>&>(typed).begin();
    EXPECT_EQ(&*typed.begin(), before);  // no other owner: no copy on write
}

TEST(DataArray, TypedArrayOfAnotherClassThrowsTheInterfaceError) {
    md::ArrayFactory factory;
    md::Array doubles = factory.createScalar(1.0);
    try {
        md::TypedArray<std::int16_t> wrong(doubles);
        FAIL() << "no exception";
    } catch (const md::InvalidArrayTypeException& e) {
        EXPECT_STREQ(e.what(), "Type of input Array does not match the type for TypedArray<T>");
    }
    // Braces are needed: with parentheses the statement would declare a new variable called
    // doubles instead of converting the array.
    EXPECT_THROW(md::StructArray{doubles}, md::InvalidArrayTypeException);
}

TEST(DataArray, DimensionsAndCounts) {
    md::ArrayFactory factory;
    const md::Array cip = factory.createArray<std::int16_t>({6928, 160});
    EXPECT_EQ(cip.getDimensions(), (md::ArrayDimensions{6928, 160}));
    EXPECT_EQ(cip.getNumberOfElements(), 6928u * 160u);
    // A single dimension gives a column, so {5} becomes 5 by 1 and not 1 by 5.
    EXPECT_EQ(factory.createArray<double>({5}).getDimensions(), (md::ArrayDimensions{5, 1}));
}

TEST(DataArray, NewArraysAreZeroAndElementsAreColumnMajor) {
    md::ArrayFactory factory;
    auto zeros = factory.createArray<std::int16_t>({2, 3});
    for (auto v : zeros) EXPECT_EQ(v, 0);
    auto matrix = factory.createArray<double>({2, 3}, {1, 2, 3, 4, 5, 6});  // columns (1,2) (3,4) (5,6)
    EXPECT_EQ(matrix[2], 3);
    // Two by three makes six elements, so 5 is the last linear index and 6 the first one refused.
    EXPECT_THROW(matrix[6], md::IndexOutOfRangeException);
}

TEST(StructArray, FieldNamesKeepTheStructsOwnOrder) {
    md::ArrayFactory factory;
    // The names are deliberately out of alphabetical order: a host that kept fields in a sorted
    // map would give alpha, mid, zeta and fail here.
    md::StructArray s = factory.createStructArray({1, 2}, {"zeta", "alpha", "mid"});
    std::vector<std::string> names;
    for (const auto& name : s.getFieldNames()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"zeta", "alpha", "mid"}));
    EXPECT_EQ(s.getNumberOfFields(), 3u);
    EXPECT_EQ(s.getNumberOfElements(), 2u);
}

TEST(StructArray, AssigningAFieldOfACopyLeavesTheOriginal) {
    md::ArrayFactory factory;
    md::StructArray original = factory.createStructArray({1, 1}, {"x"});
    original[0]["x"] = factory.createScalar(1.0);
    md::StructArray copy = original;
    copy[0]["x"] = factory.createScalar(2.0);
    // The field comes back as a generic array, and the conversion to TypedArray<double> checks its
    // class. Both results are const, so begin() only reads.
    const md::TypedArray<double> before = original[0]["x"];
    const md::TypedArray<double> after = copy[0]["x"];
    EXPECT_EQ(*before.begin(), 1.0);
    EXPECT_EQ(*after.begin(), 2.0);
    // Assigning to an undeclared field is an error and does not add it; the field set is fixed
    // when the struct array is made.
    EXPECT_THROW(copy[0]["nope"] = factory.createScalar(1.0), md::InvalidFieldNameException);
    EXPECT_THROW(copy[1], md::IndexOutOfRangeException);
}

namespace {
// The general case answers false. It is used when the specialization below drops out because
// *value does not compile for T.
template <typename T, typename = void>
struct Dereferenceable : std::false_type {};
// void_t turns any well-formed type into void, which matches the default second argument, so this
// version wins whenever *value is a valid expression.
template <typename T>
struct Dereferenceable<T, std::void_t<decltype(*std::declval<T>())>> : std::true_type {};
}  // namespace

// What MATLAB does not document must not compile here either.
static_assert(!Dereferenceable<decltype(*std::declval<const md::StringArray&>().begin())>::value,
              "a string element is reached through its conversions, not *");
// Code that passes an iterator where a double* is expected must be stopped here, in the host
// build.
static_assert(!std::is_convertible<md::TypedArray<double>::iterator, double*>::value,
              "a typed iterator is no pointer");
// is_constructible judges from outside the class, so a constructor that exists but is private
// counts as absent.
static_assert(!std::is_constructible<matlab::mex::ArgumentList, md::Array*, md::Array*>::value,
              "only the host makes argument lists");

TEST(StringArray, ElementsReadThroughTheirDocumentedConversions) {
    md::ArrayFactory factory;
    // Three different states: text, a missing element (default-constructed) and an empty string.
    // The last has a value of length zero, so has_value() tells it from the missing one.
    md::StringArray strings = factory.createArray<md::MATLABString>(
        {1, 3}, {md::MATLABString(u"first"), md::MATLABString(), md::MATLABString(u"")});
    const md::MATLABString first = strings[0];
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(static_cast<md::String>(first), u"first");
    EXPECT_EQ(md::String(strings[0]), u"first");
    EXPECT_FALSE(strings[1].has_value());
    EXPECT_FALSE(static_cast<bool>(strings[1]));
    EXPECT_THROW((void)static_cast<md::String>(strings[1]), std::exception);  // a missing element has no text
    EXPECT_TRUE(strings[2].has_value());
    EXPECT_EQ(md::String(*(strings.begin() + 2)), u"");
    // The two escaped bytes are the UTF-8 form of one accented letter. Both lie above 127, and a
    // std::string is accepted as 7-bit ASCII only.
    EXPECT_THROW(factory.createScalar(std::string("caf\xc3\xa9")), md::NonAsciiCharInInputDataException);
}

// Uses the published API accepts, each compiled and checked here: a stand-in that refused
// one would fail to build (a module source that compiles against MathWorks' headers must
// compile against ours).
TEST(PublishedUses, AreAcceptedAndBehaveAsDocumented) {
    md::ArrayFactory f;
    // Each entry pairs a description with a check that returns true when the use behaves. The
    // lambdas hold f by reference, so the table must not outlive this function.
    const struct {
        const char* use;
        std::function<bool()> holds;
    } uses[] = {
        {"a string element assigned a String",
         [&] {
             md::StringArray a = f.createArray<md::MATLABString>({1, 1});
             a[0] = std::u16string(u"224.0.0.10");
             return md::String(a[0]) == u"224.0.0.10";
         }},
        {"a string element assigned a MATLABString, through the iterator",
         [&] {
             md::StringArray a = f.createArray<md::MATLABString>({1, 2});
             *(a.begin() + 1) = md::MATLABString(u"second");
             // Element 0 was not assigned and must still be missing, which shows that the iterator
             // write reached element 1 alone.
             return !a[0].has_value() && md::String(a[1]) == u"second";
         }},
        {"a MATLABString made from a String lvalue",
         [&] {
             const md::String text = u"kept";
             const md::MATLABString element(text);
             // Comparing text again at the end shows that building from an lvalue copied the
             // string and did not move it out.
             return element.has_value() && md::String(element) == text && text == u"kept";
         }},
        {"a write to one copy of a string array leaves the other",
         [&] {
             md::StringArray a = f.createArray<md::MATLABString>({1, 1}, {md::MATLABString(u"first")});
             md::StringArray b = a;
             b[0] = md::String(u"other");
             return md::String(a[0]) == u"first" && md::String(b[0]) == u"other";
         }},
    };
    for (const auto& u : uses) EXPECT_TRUE(u.holds()) << u.use;
}

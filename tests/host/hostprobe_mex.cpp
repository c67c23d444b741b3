// hostprobe: a module that exists only to prove a host. The first argument names what to do:
//   hostprobe('classes', a, b, ...)  -> 'double int16 ...' (the classes as the module sees them)
//   y = hostprobe('echo', x)         -> x, through the host and back
//   y = hostprobe('increment', x)    -> x + 1, written through the iterator (double, single, int16, uint8, uint64)
//   s = hostprobe('fill', s)         -> fields of element 0 set to 1, 2, 3 ... by position
//   n = hostprobe('int32', x)        -> element 0 of x as a checked int32, returned as double
//   t = hostprobe('ascii', s)        -> element 0 of a string as ASCII text
//   [d, f, i, u8, u64, st, str] = hostprobe('make') -> one value of every class the modules return
//   n = hostprobe('calls')           -> calls since the module object was created
//   hostprobe('error')               -> raises hostprobe:requested
//   hostprobe('error', n)            -> the same with a message of n characters that ends "(end)"
//   [a, b, ...] = hostprobe('assign', n) -> outputs n down to 1 set to n ... 1 (the last first)
//   hostprobe('none')                -> assigns no output
//   y = hostprobe('keep', x)         -> x, which the module also keeps
//   y = hostprobe('bumpkept')        -> the kept array, each element incremented in place
//   n = hostprobe('slots')           -> how many outputs the call was given (0 for `hostprobe('slots');`,
//                                       reported on standard output then)
#include <cstdint>
#include <cstdio>
#include <string>

#include "MatlabDataArray.hpp"
#include "base/OwnerProcess.hpp"
#include "mex.hpp"
#include "mexAdapter.hpp"
#include "mexutil/Arguments.hpp"
#include "mexutil/CallArguments.hpp"
#include "mexutil/GuardedCall.hpp"

namespace md = matlab::data;

class MexFunction : public matlab::mex::Function {
public:
    // As every module: the call's views, run through the module layer's guarded call.
    void operator()(matlab::mex::ArgumentList outputList, matlab::mex::ArgumentList inputList) override {
        const mexutil::ErrorReporter errors(getEngine(), "hostprobe");
        mexutil::guardedCall(errors, owner, [] { return std::string("out of memory"); }, [&] {
            run(mexutil::Outputs(outputList.begin(), outputList.end()),
                mexutil::Inputs(inputList.begin(), inputList.end()), errors);
        });
    }

private:
    void run(mexutil::Outputs outputs, mexutil::Inputs inputs, const mexutil::ErrorReporter& errors) {
        ++calls;
        const std::string what = mexutil::asciiStringElement0(errors, inputs[0], "the probe's action");
        if (what == "classes") {
            std::string names;
            for (std::size_t i = 1; i < inputs.size(); ++i)
                names += (i > 1 ? " " : "") + mexutil::className(inputs[i].getType());
            outputs[0] = factory.createCharArray(names);
        } else if (what == "echo") {
            outputs[0] = inputs[1];
        } else if (what == "increment") {
            outputs[0] = increment(inputs[1], errors);
        } else if (what == "fill") {
            md::StructArray s(std::move(inputs[1]));
            double value = 1;
            for (const auto& name : s.getFieldNames()) s[0][std::string(name)] = factory.createScalar(value++);
            outputs[0] = s;
        } else if (what == "int32") {
            outputs[0] = factory.createScalar(static_cast<double>(mexutil::int32Element0(errors, inputs[1], "x")));
        } else if (what == "ascii") {
            outputs[0] = factory.createCharArray(mexutil::asciiStringElement0(errors, inputs[1], "the text"));
        } else if (what == "make") {
            outputs[0] = factory.createArray<double>({1, 3}, {1.5, -2.0, 3.25});
            if (outputs.size() > 1) outputs[1] = factory.createScalar(1.5f);
            if (outputs.size() > 2) outputs[2] = factory.createArray<std::int16_t>({2, 2}, {-32768, 1, 2, 32767});
            if (outputs.size() > 3) outputs[3] = factory.createScalar<std::uint8_t>(255);
            if (outputs.size() > 4) outputs[4] = factory.createScalar<std::uint64_t>(18446744073709551615ull);
            if (outputs.size() > 5) {
                md::StructArray st = factory.createStructArray({1, 1}, {"alpha", "beta"});
                st[0]["alpha"] = factory.createScalar(1.0);
                st[0]["beta"] = factory.createCharArray("two");
                outputs[5] = st;
            }
            if (outputs.size() > 6) outputs[6] = factory.createScalar("text");
        } else if (what == "assign") {
            for (std::int32_t k = mexutil::int32Element0(errors, inputs[1], "n"); k >= 1; --k)
                outputs[static_cast<std::size_t>(k - 1)] = factory.createScalar(static_cast<double>(k));
        } else if (what == "keep") {
            kept = inputs[1];
            outputs[0] = kept;
        } else if (what == "bumpkept") {
            kept = increment(kept, errors);
            outputs[0] = kept;
        } else if (what == "none") {
        } else if (what == "slots") {
            std::printf("slots %zu\n", outputs.size());
            if (!outputs.empty()) outputs[0] = factory.createScalar(static_cast<double>(outputs.size()));
        } else if (what == "calls") {
            outputs[0] = factory.createScalar(static_cast<double>(calls));
        } else if (what == "error") {
            std::string message = "the probe raised an error on request";
            if (inputs.size() > 1) {
                const std::int32_t length = mexutil::int32Element0(errors, inputs[1], "the message's length");
                if (length > static_cast<std::int32_t>(message.size()) + 5)
                    message.append(static_cast<std::size_t>(length) - message.size() - 5, '.');
                message += "(end)";
            }
            errors.raise("requested", message);
        } else {
            errors.raise("unknownAction", "no such probe action: " + what);
        }
    }

    template <typename T>
    static md::Array incremented(md::Array array) {
        md::TypedArray<T> typed(std::move(array));
        for (auto& value : typed) value = static_cast<T>(value + 1);
        return typed;
    }
    static md::Array increment(md::Array array, const mexutil::ErrorReporter& errors) {
        switch (array.getType()) {
            case md::ArrayType::DOUBLE: return incremented<double>(std::move(array));
            case md::ArrayType::SINGLE: return incremented<float>(std::move(array));
            case md::ArrayType::INT16: return incremented<std::int16_t>(std::move(array));
            case md::ArrayType::UINT8: return incremented<std::uint8_t>(std::move(array));
            case md::ArrayType::UINT64: return incremented<std::uint64_t>(std::move(array));
            default: errors.raise("badArgument", "increment takes double, single, int16, uint8 or uint64");
        }
    }

    md::ArrayFactory factory;
    corvid::base::OwnerProcess owner;
    unsigned calls = 0;
    md::Array kept = factory.createArray<double>({0, 0});
};

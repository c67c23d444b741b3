// The Octave host's text decoding, on any bytes a script can put in a char array: it never
// reads past the input, never turns a byte that is not ASCII into ASCII (the modules' ASCII
// check relies on it), keeps every ASCII byte in its place, and gives well-formed UTF-8
// back unchanged when encoded again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "matlabhost/octave/Utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::u16string text = matlabhost::octave::utf16FromUtf8(bytes, size);

    std::string asciiIn, asciiOut;
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] < 0x80) asciiIn.push_back(static_cast<char>(data[i]));
    bool replaced = false;
    for (char16_t c : text) {
        if (c < 0x80) asciiOut.push_back(static_cast<char>(c));
        if (c == 0xFFFD) replaced = true;
    }
    if (asciiIn != asciiOut) std::abort();  // ASCII made up or lost
    if (!replaced && matlabhost::octave::utf8FromUtf16(text) != std::string(bytes, size)) std::abort();
    return 0;
}

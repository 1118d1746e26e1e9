// Well-formed UTF-8: what the console brings to code page 1251, what name
// matching steps through a character at a time, and names made harmless for
// a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plorix {

// Length of the well-formed UTF-8 sequence at `pos`, or 0 when there is none
// (overlong forms, surrogates and values past U+10FFFF are not well formed,
// nor is a sequence cut off by the end of `s`).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t pos) noexcept;

bool IsValidUtf8(std::string_view s) noexcept;

// No byte above 0x7F: the same text in UTF-8 and in every code page.
bool IsAscii(std::string_view s) noexcept;

// The text with its control characters spelled out, for a name on standard
// error: a name of any bytes can then neither start a line of its own nor
// steer the terminal. Tab, line feed and carriage return become `\t`, `\n`
// and `\r`; every other C0 byte, DEL and each byte of a C1 character (U+0080
// to U+009F in UTF-8, or a lone byte 0x80 to 0x9F outside any UTF-8
// sequence, which an 8-bit terminal takes as C1) becomes `\xhh`. Everything
// else stands as it is, the backslash too: Windows paths read as they are,
// and only a name that itself spells such an escape reads like one.
std::string EscapeControls(std::string_view s);

}  // namespace plorix

// Well-formed UTF-8: what the console brings to code page 1251 and what name
// matching steps through a character at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace plorix {

// Length of the well-formed UTF-8 sequence at `pos`, or 0 when there is none
// (overlong forms, surrogates and values past U+10FFFF are not well formed,
// nor is a sequence cut off by the end of `s`).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t pos) noexcept;

bool IsValidUtf8(std::string_view s) noexcept;

// No byte above 0x7F: the same text in UTF-8 and in every code page.
bool IsAscii(std::string_view s) noexcept;

}  // namespace plorix

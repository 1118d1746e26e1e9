// The program's text is UTF-8 on Windows as on Linux; Windows holds names in
// UTF-16. These convert between the two, and to the 8-bit ANSI code page in
// which the console lines and the settings file have always been written.
// Nothing outside src/os/win32 sees UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace plorix {

// UTF-16 to UTF-8. A lone surrogate, which Windows allows in a name, becomes
// the three bytes it would have in UTF-8 were it a character (WTF-8), so
// that every name the system lists comes back to it unchanged.
std::string WideToUtf8(std::wstring_view wide);

// UTF-8 (with WTF-8's lone surrogates) to UTF-16. A byte that begins no
// well-formed sequence is taken as a character of the ANSI code page, as
// the "A" services would take it.
std::wstring Utf8ToWide(std::string_view utf8);

// UTF-16 to the code page `codePage` as its "A" services' callers read it,
// except that every character the code page lacks (one of two surrogates
// too) becomes one "?" rather than a look-alike letter of another name.
std::string WideToCodePage(std::wstring_view wide, unsigned codePage);

// UTF-8 to the ANSI code page in use (GetACP), "?" for what it lacks. A
// text that is no UTF-8 (the program's own code page 1251 texts) is taken as
// bytes of the code page already and stays as it is.
std::string Utf8ToAnsi(std::string_view utf8);

}  // namespace plorix

// Texts as JSON strings, for the machine-readable report of a run.
#pragma once

#include <string>
#include <string_view>

namespace plorix {

// `text` as a JSON string, quotes included: the quote, the backslash and
// every control character escaped (\n, \t, \r, \b, \f, or \u00XX; DEL as
// \u007f), well-formed UTF-8 as it is. A name need not be UTF-8: a lone
// surrogate's three bytes (WTF-8, as a Windows name may hold one) become its
// \uXXXX escape where `wtf8` (Windows' names), and any other byte that
// begins no well-formed sequence becomes \uDCXX for that byte XX, the
// escape Python's "surrogateescape" gives (POSIX names, which are bytes), so
// that every name comes back to what the system holds and the text stays
// valid JSON.
std::string JsonQuoted(std::string_view text, bool wtf8 = false);

}  // namespace plorix

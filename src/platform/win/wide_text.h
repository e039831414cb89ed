// Between UTF-8 (everything of ours) and UTF-16 (everything of Windows).
#pragma once

#include <string>
#include <string_view>

namespace velkin::platform::win {

// Ill-formed UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

// The text of a system error code, one line, without the trailing line break.
std::string system_error_text(unsigned long code);

}  // namespace velkin::platform::win

// Text rules of HTTP/1.1 head lines that the relay checks on both sides of an exchange.
#pragma once

#include <string_view>

namespace velkin::relay {

char ascii_lower(char c);
// Equal regardless of ASCII case.
bool iequals(std::string_view a, std::string_view b);
// A header name or method: one or more token characters.
bool is_token(std::string_view s);
// Printable ASCII and tab only.
bool is_field_value(std::string_view s);
// Without white space at either end.
std::string_view trim(std::string_view s);

}  // namespace velkin::relay

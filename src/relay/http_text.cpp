/*
 * Character rules for HTTP/1.1 head text, judged on ASCII bytes alone with no locale: token and
 * field-value checks, case-blind comparison and trimming.
 */
#include "relay/http_text.h"

#include <algorithm>

namespace velkin::relay {

namespace {

// The token set of HTTP: digits, letters and fifteen marks; bytes 0x80 and above are not tokens.
bool is_tchar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

// Adding 32 maps 'A' (65) to 'a' (97); every other byte, non-ASCII included, is returned
// unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

bool is_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_tchar(c); });
}

// An empty value passes; DEL and bytes 0x80 and above fail.
bool is_field_value(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u <= 0x7e);
  });
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // Example: "  a b \r" gives first 2 and last 4, so substr(2, 3) is "a b"; an all-blank input
  // gives an empty view.
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

}  // namespace velkin::relay

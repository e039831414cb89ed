/*
 * Reduces an address to the origin form the header describes. It checks the scheme characters and
 * requires "//" after the colon, then cuts the authority at the first "/", "?", "#" or backslash.
 * It drops any user part up to the last "@", splits off a digits-only port and lowercases the
 * scheme and host; any failed check gives "null".
 */
#include "shell/origin.h"

#include <algorithm>
#include <cctype>

namespace velkin::shell {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_scheme_char(char c, bool first) {
  if (std::isalpha(static_cast<unsigned char>(c))) return true;
  return !first &&
         (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

}  // namespace

std::string origin_of(std::string_view url) {
  const std::string kNull = "null";
  const auto colon = url.find(':');
  // A colon at index 0 means an empty scheme, which is rejected like a missing colon.
  if (colon == std::string_view::npos || colon == 0) return kNull;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!is_scheme_char(url[i], i == 0)) return kNull;
  }
  const std::string scheme = lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return kNull;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  // The port follows the last ":" unless that ":" sits inside an IPv6 literal.
  if (const auto pc = authority.rfind(':');
      pc != std::string_view::npos && authority.find(']', pc) == std::string_view::npos) {
    host = authority.substr(0, pc);
    port = authority.substr(pc + 1);
  }
  if (host.empty()) return kNull;
  if (!std::all_of(port.begin(), port.end(),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    return kNull;
  }
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port = {};
  std::string out = scheme + "://" + lower(host);
  if (!port.empty()) out += ":" + std::string(port);
  return out;
}

}  // namespace velkin::shell

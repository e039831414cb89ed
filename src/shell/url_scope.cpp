/*
 * Decides whether an address may be opened: allows() accepts it when any stored pattern matches
 * the whole text through glob_match.
 */
#include "shell/url_scope.h"

namespace velkin::shell {

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with one back-track point: linear in practice, no recursion depth issue
  // for long addresses.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch after a star, the star swallows one more text character, so "a*c" over
      // "abbc" retries from t = 2, then t = 3.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool UrlScope::allows(std::string_view url) const {
  for (const auto& pattern : allow_) {
    if (glob_match(pattern, url)) return true;
  }
  return false;
}

UrlScope default_url_scope() { return UrlScope({"mailto:*", "tel:*", "http://*", "https://*"}); }

}  // namespace velkin::shell

// Address patterns of the open-URL service: each matches the whole address, "*" any text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velkin::shell {

// Whole-text glob match where "*" stands for any text (also none) and every other
// character stands for itself, case-sensitively.
bool glob_match(std::string_view pattern, std::string_view text);

class UrlScope {
 public:
  explicit UrlScope(std::vector<std::string> allow) : allow_(std::move(allow)) {}

  bool allows(std::string_view url) const;
  const std::vector<std::string>& patterns() const { return allow_; }

 private:
  std::vector<std::string> allow_;
};

// mailto, tel, http and https addresses.
UrlScope default_url_scope();

}  // namespace velkin::shell

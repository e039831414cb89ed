// Which page-callable commands a window and origin may call.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command.h"
#include "shell/url_scope.h"

namespace velkin::shell {

// One grant: these service commands ("<service>.<command>") and address patterns for pages
// of these origins shown in these windows.
struct AccessEntry {
  std::vector<std::string> windows;
  std::vector<std::string> origins;
  std::set<std::string, std::less<>> commands;
  std::vector<std::string> url_patterns;
};

class AccessList {
 public:
  explicit AccessList(std::vector<AccessEntry> entries) : entries_(std::move(entries)) {}

  // True when an entry for the caller's window and origin grants the command.
  bool grants(std::string_view command, const CallerContext& caller) const;
  // True when some entry applies to the caller's window and origin at all.
  bool covers(const CallerContext& caller) const;
  // The address patterns of every entry.
  UrlScope url_scope() const;

  const std::vector<AccessEntry>& entries() const { return entries_; }

 private:
  std::vector<AccessEntry> entries_;
};

// The default sets of the built-in services and of the open-URL service, for the window
// `window_label` and pages of `app_origin`.
AccessEntry default_access_entry(std::string window_label, std::string app_origin);

// The application's access list: the default entry for the main window and the app origin.
AccessList default_access_list();

}  // namespace velkin::shell

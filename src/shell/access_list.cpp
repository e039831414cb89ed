/*
 * Decides which command names a caller may use: each AccessEntry grants a set of
 * "<service>.<command>" names to pages whose window label and origin both appear in the entry's
 * lists. grants() looks for a single entry that both applies to the caller and holds the name,
 * covers() only for an entry that applies, and url_scope() pools the address patterns of all
 * entries. default_access_entry() builds the one grant the application ships with, and
 * default_access_list() wraps it for the main window.
 */
#include "shell/access_list.h"

#include <algorithm>
#include <initializer_list>

#include "velkin/build_constants.h"

namespace velkin::shell {

namespace {

// Exact, case-sensitive comparison; an empty list matches nothing.
bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Both lists must hold the caller's value, so an entry for window "main" and one origin does not
// apply to the same origin shown in another window.
bool applies(const AccessEntry& entry, const CallerContext& caller) {
  return contains(entry.windows, caller.window_label) && contains(entry.origins, caller.origin);
}

void add(std::set<std::string, std::less<>>& set, std::string_view service,
         std::initializer_list<std::string_view> commands) {
  // Builds the dotted names the dispatcher checks, e.g. service "tray" and command "set_icon" give
  // "tray.set_icon"; a name added twice is kept once.
  for (auto command : commands) set.emplace(std::string(service) + "." + std::string(command));
}

}  // namespace

bool AccessList::grants(std::string_view command, const CallerContext& caller) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const AccessEntry& entry) {
    // Window, origin and command must all match within one entry; a command held by one entry is
    // not granted through another entry that merely covers the caller.
    return applies(entry, caller) && entry.commands.find(command) != entry.commands.end();
  });
}

bool AccessList::covers(const CallerContext& caller) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const AccessEntry& entry) { return applies(entry, caller); });
}

UrlScope AccessList::url_scope() const {
  std::vector<std::string> patterns;
  // Patterns keep entry order, and duplicates across entries are not removed.
  for (const auto& entry : entries_) {
    patterns.insert(patterns.end(), entry.url_patterns.begin(), entry.url_patterns.end());
  }
  return UrlScope(std::move(patterns));
}

AccessEntry default_access_entry(std::string window_label, std::string app_origin) {
  AccessEntry entry;
  entry.windows.push_back(std::move(window_label));
  entry.origins.push_back(std::move(app_origin));
  auto& c = entry.commands;
  // Read-only queries and harmless operations of the built-in services. None of them is
  // provided by this application; they are listed so that a call gets the "not found"
  // answer of a granted command rather than the refusal of an ungranted one. Do not prune
  // the list: which of the two texts a page sees depends on it.
  add(c, "app",
      {"name", "version", "identifier", "shell_version", "package_kind",
       "supports_multiple_windows", "register_listener"});
  add(c, "event", {"listen", "unlisten", "emit", "emit_to"});
  add(c, "image", {"new", "from_bytes", "from_path", "rgba", "size"});
  add(c, "menu",
      {"new", "create_default", "append", "prepend", "insert", "remove", "remove_at", "items",
       "get", "popup", "text", "set_text", "is_enabled", "set_enabled", "is_checked", "set_checked",
       "set_accelerator", "set_icon"});
  add(c, "path",
      {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
       "is_absolute"});
  add(c, "resource", {"close"});
  add(c, "tray",
      {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
       "set_visible", "set_show_menu_on_left_click"});
  add(c, "webview", {"list", "position", "size", "toggle_devtools"});
  add(c, "window",
      {"list",
       "scale_factor",
       "inner_position",
       "outer_position",
       "inner_size",
       "outer_size",
       "is_fullscreen",
       "is_minimized",
       "is_maximized",
       "is_focused",
       "is_decorated",
       "is_resizable",
       "is_maximizable",
       "is_minimizable",
       "is_closable",
       "is_visible",
       "is_enabled",
       "title",
       "theme",
       "current_monitor",
       "primary_monitor",
       "monitor_from_point",
       "available_monitors",
       "cursor_position",
       "is_always_on_top",
       "toggle_maximize"});
  // The open-URL service.
  add(c, "launcher", {"open_url", "show_in_folder"});
  // Copies the default scope's patterns, so url_scope() of a list built from this entry yields at
  // least those patterns.
  entry.url_patterns = default_url_scope().patterns();
  return entry;
}

AccessList default_access_list() {
  return AccessList({default_access_entry("main", std::string(build::kAppOrigin))});
}

}  // namespace velkin::shell

// The command bridge fed any message text, from four callers (the main window on the app
// origin, the main window on an outside origin, another window, an opaque origin), with the
// open-URL service and gh_fetch behind it. Invariants:
// - every message is answered exactly once and no exception escapes;
// - the answer is a result or one of the refusal texts of the dispatcher and the argument
//   reader, chosen as the reference readings of this target say: the access list of the
//   main window and app origin, the URL scope (mailto:, tel:, http://, https://), the allow
//   prefix of gh_fetch and the order in which arguments are read;
// - an opened address is exactly the page's address; glob matching agrees with a plain
//   dynamic-programming matcher on any pattern and text.
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_commands.h"
#include "fuzz_check.h"
#include "relay/relay.h"
#include "shell/access_list.h"
#include "shell/command_args.h"
#include "shell/dispatcher.h"
#include "shell/open_url_service.h"
#include "shell/url_scope.h"
#include "velkin/build_constants.h"

namespace {

using velkin::fuzz::require;
using namespace velkin::shell;

constexpr std::string_view kBackend = "https://backend.example";
constexpr std::string_view kRelayed = "{\"relayed\":true}";

class RecordingLauncher : public Launcher {
 public:
  void open(const std::string& uri, Done done) override {
    opened.push_back(uri);
    done(std::nullopt);
  }
  std::vector<std::string> opened;
};

// The commands the main window's pages of the app origin may call, as listed for the
// application: the read-only default sets of the built-in services and the open-URL service.
const std::set<std::string>& granted_commands() {
  static const std::set<std::string> names = [] {
    std::set<std::string> out;
    const std::vector<std::pair<std::string, std::vector<std::string>>> sets = {
        {"app",
         {"name", "version", "identifier", "shell_version", "package_kind",
          "supports_multiple_windows", "register_listener"}},
        {"event", {"listen", "unlisten", "emit", "emit_to"}},
        {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
        {"menu",
         {"new", "create_default", "append", "prepend", "insert", "remove", "remove_at", "items",
          "get", "popup", "text", "set_text", "is_enabled", "set_enabled", "is_checked",
          "set_checked", "set_accelerator", "set_icon"}},
        {"path",
         {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
          "is_absolute"}},
        {"resource", {"close"}},
        {"tray",
         {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
          "set_visible", "set_show_menu_on_left_click"}},
        {"webview", {"list", "position", "size", "toggle_devtools"}},
        {"window",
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
          "toggle_maximize"}},
        {"launcher", {"open_url", "show_in_folder"}}};
    for (const auto& [service, commands] : sets) {
      for (const auto& command : commands) out.insert(service + "." + command);
    }
    return out;
  }();
  return names;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool in_url_scope(std::string_view url) {
  return starts_with(url, "mailto:") || starts_with(url, "tel:") || starts_with(url, "http://") ||
         starts_with(url, "https://");
}

// Whole-text match, "*" any text: the textbook table over prefixes of pattern and text.
bool reference_glob(std::string_view pattern, std::string_view text) {
  std::vector<std::vector<bool>> m(pattern.size() + 1, std::vector<bool>(text.size() + 1));
  m[0][0] = true;
  for (std::size_t p = 1; p <= pattern.size(); ++p) {
    for (std::size_t t = 0; t <= text.size(); ++t) {
      if (pattern[p - 1] == '*') {
        m[p][t] = m[p - 1][t] || (t > 0 && m[p][t - 1]);
      } else {
        m[p][t] = t > 0 && m[p - 1][t - 1] && pattern[p - 1] == text[t - 1];
      }
    }
  }
  return m[pattern.size()][text.size()];
}

// The answer the argument reader must give for a string argument, or nothing when it fits.
std::optional<std::string> string_arg_problem(const nlohmann::json& args,
                                              const std::string& command, const std::string& key,
                                              bool required) {
  if (!args.is_object() || !args.contains(key)) {
    if (required) return "command " + command + " missing required key " + key;
    return std::nullopt;
  }
  const auto& value = args.at(key);
  if (value.is_string() || (!required && value.is_null())) return std::nullopt;
  return "invalid args `" + key + "` for command `" + command + "`: invalid type: ";
}

// Which answer a call must get: an exact text, or a text beginning with a prefix (the type
// descriptions of the argument reader are not spelt out here), or the result.
struct Expected {
  std::string text;
  bool prefix_only = false;
  bool ok = false;
};

std::optional<Expected> argument_problem(const nlohmann::json& args, const std::string& command,
                                         const std::vector<std::pair<std::string, bool>>& keys) {
  if (!args.is_null() && !args.is_object()) {
    return Expected{"invalid args for command `" + command + "`: invalid type: ", true};
  }
  for (const auto& [key, required] : keys) {
    if (auto problem = string_arg_problem(args, command, key, required)) {
      return Expected{*problem, problem->starts_with("invalid args")};
    }
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::vector<CallerContext> kCallers = {
      {"main", std::string(velkin::build::kAppOrigin)},
      {"main", "https://evil.example"},
      {"second", std::string(velkin::build::kAppOrigin)},
      {"main", "null"}};
  const CallerContext& caller = kCallers[data[0] % kCallers.size()];
  const std::string message(reinterpret_cast<const char*>(data + 1), size - 1);

  // Glob matching on the same bytes: pattern up to the first line break, then the text.
  {
    const std::string_view all = message;
    const auto cut = all.find('\n');
    const std::string_view pattern = all.substr(0, std::min<std::size_t>(cut, 24));
    const std::string_view text =
        cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1, 96);
    require(glob_match(pattern, text) == reference_glob(pattern, text),
            "glob matching agrees with the reference",
            std::string(pattern) + " | " + std::string(text));
  }

  auto launcher = std::make_shared<RecordingLauncher>();
  Dispatcher dispatcher(default_access_list());
  dispatcher.add_service("launcher", open_url_handler(launcher, default_url_scope()));
  CommandTable app;
  app.emplace("gh_fetch", [](const nlohmann::json& args) -> Task {
    const velkin::relay::RelayRequest request = velkin::app::gh_fetch_request(args);
    if (!velkin::relay::allowed(request.url, kBackend)) {
      return [](Reply reply) { reply(Outcome::error("nicht erlaubt")); };
    }
    return [](Reply reply) { reply(Outcome::value(std::string(kRelayed))); };
  });
  dispatcher.set_command_handler(table_handler(std::move(app)));

  int answers = 0;
  std::optional<Outcome> outcome;
  try {
    dispatcher.dispatch_message(message, caller, [&](Outcome o) {
      ++answers;
      outcome.emplace(std::move(o));
    });
  } catch (...) {
    require(false, "no exception escapes the dispatcher");
  }
  require(answers == 1, "every message is answered exactly once");

  // The reference reading of the call.
  const bool app_page = caller.window_label == "main" && caller.origin == velkin::build::kAppOrigin;
  const auto json = nlohmann::json::parse(message, nullptr, false);
  Expected expected;
  std::optional<std::string> opened;
  if (!json.is_object() || !json.contains("cmd") || !json["cmd"].is_string()) {
    expected.text = "invalid command message";
  } else {
    const std::string name = json["cmd"].get<std::string>();
    const nlohmann::json args = json.contains("args") ? json["args"] : nlohmann::json();
    const auto dot = name.find('.');
    if (dot != std::string::npos) {
      const std::string service = name.substr(0, dot);
      if (!app_page || !granted_commands().contains(name)) {
        expected.text = "Command " + name + " not allowed by ACL";
      } else if (service != "launcher") {
        expected.text = "plugin " + service + " not found";
      } else if (name == "launcher.open_url") {
        if (auto problem = argument_problem(args, "open_url", {{"url", true}})) {
          expected = *problem;
        } else if (const std::string url = args["url"].get<std::string>(); in_url_scope(url)) {
          expected = {"null", false, true};
          opened = url;
        } else {
          expected.text = "Not allowed to open url " + url;
        }
      } else {
        // show_in_folder: whether the path exists depends on the machine; only the argument
        // errors are fixed.
        if (auto problem = argument_problem(args, "show_in_folder", {{"path", true}})) {
          expected = *problem;
        } else {
          require(outcome->ok() ? outcome->text() == "null"
                                : outcome->text() ==
                                      "path " + args["path"].get<std::string>() + " does not exist",
                  "show_in_folder opens a folder or says that the path does not exist",
                  outcome->text());
          return 0;
        }
      }
    } else if (!app_page) {
      expected.text = "Command " + name + " not allowed by ACL";
    } else if (name != "gh_fetch") {
      expected.text = "Command " + name + " not found";
    } else if (auto problem = argument_problem(
                   args, "gh_fetch", {{"url", true}, {"method", true}, {"body", false}})) {
      expected = *problem;
    } else if (args.is_object() && args.contains("headers") && !args["headers"].is_null() &&
               !args["headers"].is_object()) {
      expected = {"invalid args `headers` for command `gh_fetch`: invalid type: ", true};
    } else if (args.is_object() && args.contains("headers") && args["headers"].is_object() &&
               std::any_of(args["headers"].begin(), args["headers"].end(),
                           [](const nlohmann::json& v) { return !v.is_string(); })) {
      expected = {"invalid args `headers` for command `gh_fetch`: invalid type: ", true};
    } else {
      const std::string url = args["url"].get<std::string>();
      const bool under =
          url.size() > kBackend.size() && starts_with(url, kBackend) && url[kBackend.size()] == '/';
      expected = under ? Expected{std::string(kRelayed), false, true}
                       : Expected{"nicht erlaubt", false, false};
    }
  }

  require(outcome->ok() == expected.ok, "result or refusal as the reference says",
          outcome->text() + " / expected " + expected.text);
  if (expected.prefix_only) {
    require(outcome->text().starts_with(expected.text), "the argument reader's text",
            outcome->text() + " / expected " + expected.text + "…");
    require(outcome->text().find('\n') == std::string::npos, "refusals are one line",
            outcome->text());
  } else {
    require(outcome->text() == expected.text, "the exact answer",
            outcome->text() + " / expected " + expected.text);
  }
  require(opened ? launcher->opened == std::vector<std::string>{*opened} : launcher->opened.empty(),
          "exactly the page's address is opened, and only when allowed");
  return 0;
}

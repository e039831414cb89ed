#include "shell/open_url_service.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "shell/command_args.h"

namespace velkin::embedded {
extern const std::string_view kOpenUrlLinkHandler;
}  // namespace velkin::embedded

namespace velkin::shell {

namespace {

constexpr std::string_view kOpenUrl = "open_url";
constexpr std::string_view kShowInFolder = "show_in_folder";

void hand_off(Launcher& launcher, const std::string& uri, Reply reply) {
  launcher.open(uri, [reply = std::move(reply)](std::optional<std::string> error) {
    // JSON null is the success value the page's promise receives.
    reply(error ? Outcome::error(std::move(*error)) : Outcome::value("null"));
  });
}

}  // namespace

std::string_view open_url_link_handler_script() { return embedded::kOpenUrlLinkHandler; }

std::string file_uri(std::string_view absolute_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : absolute_path) {
    const bool plain = std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' ||
                       c == '~' || c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' ||
                       c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=' ||
                       c == ':' || c == '@';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

CommandHandler open_url_handler(std::shared_ptr<Launcher> launcher, UrlScope scope) {
  CommandTable table;
  table.emplace(kOpenUrl, [launcher, scope = std::move(scope)](const nlohmann::json& json) -> Task {
    std::string url = CommandArgs(kOpenUrl, json).required_string("url");
    // The scope is checked while reading the arguments, so a refused address never reaches the
    // launcher.
    if (!scope.allows(url)) {
      return [url](Reply reply) { reply(Outcome::error("Not allowed to open url " + url)); };
    }
    return [launcher, url = std::move(url)](Reply reply) {
      hand_off(*launcher, url, std::move(reply));
    };
  });
  // Opens the folder that holds a file. No page uses it; the address never leaves the
  // local file system, so the URL scope does not apply.
  table.emplace(kShowInFolder, [launcher](const nlohmann::json& json) -> Task {
    const std::string path = CommandArgs(kShowInFolder, json).required_string("path");
    return [launcher, path](Reply reply) {
      std::error_code ec;
      const std::filesystem::path target = std::filesystem::absolute(path, ec);
      // Relative paths resolve against the process's current directory; an empty path, or one that
      // cannot be resolved or found, gets the does-not-exist text.
      if (ec || path.empty() || !std::filesystem::exists(target, ec)) {
        return reply(Outcome::error("path " + path + " does not exist"));
      }
      hand_off(*launcher, file_uri(target.parent_path().string()), std::move(reply));
    };
  });
  return table_handler(std::move(table), std::string(kOpenUrlServiceName) + ".");
}

}  // namespace velkin::shell

namespace velkin::shell {

Service open_url_service(std::shared_ptr<Launcher> launcher, UrlScope scope) {
  return Service{std::string(kOpenUrlServiceName), std::string(open_url_link_handler_script()),
                 open_url_handler(std::move(launcher), std::move(scope))};
}

}  // namespace velkin::shell

// The open-URL service: hands web, mail and telephone addresses to the system's default
// programs. Its commands are `launcher.open_url` and `launcher.show_in_folder`.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/builder.h"
#include "shell/dispatcher.h"
#include "shell/url_scope.h"

namespace velkin::shell {

inline constexpr std::string_view kOpenUrlServiceName = "launcher";

// The system's default-program mechanism. Implemented per platform.
class Launcher {
 public:
  // Called once on the main thread: nothing when the system took the address, or its error text.
  using Done = std::function<void(std::optional<std::string> error)>;

  virtual ~Launcher() = default;
  // Asks the system to open `uri` with its default program, without waiting for the program.
  virtual void open(const std::string& uri, Done done) = 0;
};

// The page script of the service: opens mail, telephone and web links meant for a new window
// through `launcher.open_url`.
std::string_view open_url_link_handler_script();

// The commands of the service, for Dispatcher::add_service.
CommandHandler open_url_handler(std::shared_ptr<Launcher> launcher, UrlScope scope);

// The service as the shell registers it: name, link handler script and commands.
Service open_url_service(std::shared_ptr<Launcher> launcher, UrlScope scope);

// The file:// address of a local path (absolute), with the characters that need it escaped.
std::string file_uri(std::string_view absolute_path);

}  // namespace velkin::shell

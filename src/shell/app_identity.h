// Who the application is: compiled in, read by the shell at start-up.
#pragma once

#include <string>

namespace velkin::shell {

struct AppIdentity {
  std::string product_name;  // also the main window's title
  std::string version;
  std::string identifier;  // reverse-domain name; names the application to the desktop
  std::string maker;
};

}  // namespace velkin::shell

// The compiled-in configuration the shell runs with. Built once at start-up, read-only after.
#pragma once

#include <optional>
#include <string>

#include "shell/access_list.h"
#include "shell/app_identity.h"

namespace velkin::assets {
class AssetTable;
}

namespace velkin::shell {

struct Configuration {
  AppIdentity identity;
  // The pages and their files, served through the app scheme. Static data that outlives the
  // shell, hence a plain pointer.
  const assets::AssetTable* asset_table = nullptr;
  // Which windows and origins may call which commands.
  AccessList access_list{{}};
};

// Why the shell cannot run with this configuration, or nothing when it can.
std::optional<std::string> configuration_problem(const Configuration& configuration);

}  // namespace velkin::shell

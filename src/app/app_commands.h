// The application's own commands: gh_fetch, the backend relay, which serves the maker's site
// pages (whose backend calls the page bridge script routes here; the catalogue page never calls
// it), the font installer's commands (fonts/font_commands.h) and the collections commands
// (collections/collections_commands.h).
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "collections/collections_store.h"
#include "fonts/font_installer.h"
#include "relay/relay.h"
#include "shell/command.h"
#include "shell/runtime.h"

namespace velkin::app {

inline constexpr std::string_view kGhFetch = "gh_fetch";

// gh_fetch's named arguments: `url` and `method` strings (required); `body` a string or null;
// `headers` an object of strings or null. Missing optional arguments count as null. Throws
// shell::ArgumentError with the bridge's texts on a mismatch.
relay::RelayRequest gh_fetch_request(const nlohmann::json& args);

// Reads and checks gh_fetch's arguments and its allow prefix on the calling (main) thread, then
// runs the exchange on a thread of `runtime`. `runtime` must outlive the handler's calls. Without
// an installer the font commands are absent, without a store the collections commands.
shell::CommandHandler app_command_handler(
    shell::Runtime& runtime, std::shared_ptr<const relay::Relay> relay,
    std::shared_ptr<fonts::FontInstaller> installer = {},
    std::shared_ptr<collections::CollectionsStore> collections = {});

}  // namespace velkin::app

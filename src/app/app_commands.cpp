/*
 * Builds the application's command table and wraps it in one handler. gh_fetch reads its arguments
 * and checks the relay's allow rule on the calling thread, then returns a task that runs the fetch
 * through runtime.spawn_blocking and passes the reply along with it. The font and collections
 * commands are added only when their services are given, so a null pointer leaves those commands
 * out of the table.
 */
#include "app/app_commands.h"

#include <iterator>
#include <string>
#include <utility>
#include <variant>

#include "collections/collections_commands.h"
#include "fonts/font_commands.h"
#include "relay/relay.h"
#include "shell/command_args.h"
#include "shell/dispatcher.h"

namespace velkin::app {

// The CommandArgs reader is tied to the gh_fetch name, so argument errors it raises come from that
// command. The header map is moved element by element into the request's own header container
// instead of being copied.
relay::RelayRequest gh_fetch_request(const nlohmann::json& args) {
  const shell::CommandArgs read(kGhFetch, args);
  relay::RelayRequest request;
  request.url = read.required_string("url");
  request.method = read.required_string("method");
  request.body = read.optional_string("body");
  if (auto headers = read.optional_string_map("headers")) {
    request.headers.assign(std::make_move_iterator(headers->begin()),
                           std::make_move_iterator(headers->end()));
  }
  return request;
}

shell::CommandHandler app_command_handler(
    shell::Runtime& runtime, std::shared_ptr<const relay::Relay> relay,
    std::shared_ptr<fonts::FontInstaller> installer,
    std::shared_ptr<collections::CollectionsStore> collections) {
  shell::CommandTable table;
  // A URL outside the allowed prefix gets a task that replies with the error at once, so no thread
  // of the runtime is used for it.
  table.emplace(kGhFetch, [&runtime, relay](const nlohmann::json& args) -> shell::Task {
    relay::RelayRequest request = gh_fetch_request(args);
    if (!relay->allowed(request.url)) {
      return
          [](shell::Reply reply) { reply(shell::Outcome::error(std::string(relay::kNotAllowed))); };
    }
    // The request is moved into the task and then copied into the blocking job. The relay pointer
    // is copied into both, which keeps the relay alive while a fetch is still running.
    return [&runtime, relay, request = std::move(request)](shell::Reply reply) {
      runtime.spawn_blocking(
          std::string(kGhFetch),
          [relay, request] {
            auto result = relay->fetch(request);
            // A string result is the answer body. Any other result is the RelayError alternative,
            // whose text becomes the error reply.
            if (auto* json = std::get_if<std::string>(&result)) {
              return shell::Outcome::value(std::move(*json));
            }
            return shell::Outcome::error(std::move(std::get<relay::RelayError>(result).text));
          },
          std::move(reply));
    };
  });
  if (installer) fonts::add_font_commands(table, runtime, std::move(installer));
  if (collections) {
    collections::add_collections_commands(table, runtime, std::move(collections));
  }
  return shell::table_handler(std::move(table));
}

}  // namespace velkin::app

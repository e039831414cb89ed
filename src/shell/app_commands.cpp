/*
 * Builds the handler for the application's single command, which checks a relay call and, when its
 * address is allowed, runs the relay's fetch on a blocking worker of the runtime before replying.
 */
#include "shell/app_commands.h"

#include <string>
#include <utility>
#include <variant>

#include "relay/relay.h"
#include "relay/relay_args.h"
#include "shell/command_args.h"
#include "shell/dispatcher.h"

namespace velkin::shell {

CommandHandler app_command_handler(Runtime& runtime, std::shared_ptr<const relay::Relay> relay) {
  CommandTable table;
  table.emplace(relay::kCommandName, [&runtime, relay](const nlohmann::json& args) -> Task {
    auto parsed = relay::parse_relay_args(args);
    // Thrown so that table_handler turns the parse error into the page's error text.
    if (auto* error = std::get_if<relay::RelayError>(&parsed)) throw ArgumentError(error->text);
    auto request = std::get<relay::RelayRequest>(std::move(parsed));
    // A refused address is answered at once, without starting any work on another thread.
    if (!relay->allowed(request.url)) {
      return [](Reply reply) { reply(Outcome::error(std::string(relay::kNotAllowed))); };
    }
    return [&runtime, relay, request = std::move(request)](Reply reply) {
      runtime.spawn_blocking(
          std::string(relay::kCommandName),
          [relay, request] {
            auto result = relay->fetch(request);
            // A string result is already JSON text and is passed on without re-encoding.
            if (auto* json = std::get_if<std::string>(&result)) {
              return Outcome::value(std::move(*json));
            }
            return Outcome::error(std::move(std::get<relay::RelayError>(result).text));
          },
          std::move(reply));
    };
  });
  return table_handler(std::move(table));
}

}  // namespace velkin::shell

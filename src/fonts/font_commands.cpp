/*
 * Registers the three font commands. Each command function checks its arguments at once and
 * returns a task. The task runs the installer call on a blocking thread of the runtime and replies
 * with a JSON text. Install and remove share one busy set, so a family that is being installed is
 * also refused for removal, and the reverse.
 */
#include "fonts/font_commands.h"

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "shell/command_args.h"

namespace velkin::fonts {

namespace {

// Families with an install or removal under way. Touched on the main thread only: commands
// are checked there and their replies are delivered there.
using Busy = std::set<std::string, std::less<>>;

shell::Command change_command(std::string_view command, bool install, shell::Runtime& runtime,
                              std::shared_ptr<FontInstaller> installer,
                              std::shared_ptr<Busy> busy) {
  // command views one of the static kFont* constants, so keeping it in the lambdas stays valid;
  // runtime is held by reference, not copied.
  return [command, install, &runtime, installer = std::move(installer),
          busy = std::move(busy)](const nlohmann::json& args) -> shell::Task {
    std::string family = shell::CommandArgs(command, args).required_string("family");
    if (auto refusal = check_family_name(family)) {
      // A refusal becomes a task that replies at once, with nothing spawned.
      return [text = *refusal](shell::Reply reply) { reply(shell::Outcome::error(text)); };
    }
    // The set is checked here, when the arguments are checked; the family is added to it only when
    // the returned task runs.
    if (busy->count(family) != 0) {
      return [family](shell::Reply reply) {
        reply(shell::Outcome::error("„" + family + "“ wird gerade installiert oder entfernt."));
      };
    }
    return [command, install, &runtime, installer, busy, family](shell::Reply reply) {
      busy->insert(family);
      runtime.spawn_blocking(
          std::string(command),
          [install, installer, family] {
            auto failure = install ? installer->install(family) : installer->remove(family);
            if (failure) return shell::Outcome::error(std::move(*failure));
            // owned repeats the command (true after install, false after remove); available is
            // asked of the installer after the change is done.
            return shell::Outcome::value(nlohmann::json{
                {"family", family},
                {"available", installer->available(family)},
                {"owned", install}}.dump());
          },
          [busy, family, reply = std::move(reply)](shell::Outcome outcome) {
            // Cleared before the reply for every outcome the work returns, error or value, so the
            // page may try again at once.
            busy->erase(family);
            reply(std::move(outcome));
          });
    };
  };
}

}  // namespace

void add_font_commands(shell::CommandTable& table, shell::Runtime& runtime,
                       std::shared_ptr<FontInstaller> installer) {
  auto busy = std::make_shared<Busy>();
  table.emplace(kFontInstall, change_command(kFontInstall, true, runtime, installer, busy));
  table.emplace(kFontRemove, change_command(kFontRemove, false, runtime, installer, busy));
  table.emplace(kFontList, [&runtime, installer](const nlohmann::json& args) -> shell::Task {
    shell::CommandArgs read(kFontList, args);  // refuses anything but nothing or an object
    return [&runtime, installer](shell::Reply reply) {
      runtime.spawn_blocking(
          std::string(kFontList),
          [installer] {
            const auto listing = installer->list();
            return shell::Outcome::value(
                nlohmann::json{{"available", listing.available}, {"owned", listing.owned}}.dump());
          },
          std::move(reply));
    };
  });
}

}  // namespace velkin::fonts

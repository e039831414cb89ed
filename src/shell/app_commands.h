// The application's own commands. There is one: gh_fetch, the backend relay.
#pragma once

#include <memory>

#include "shell/command.h"
#include "shell/runtime.h"

namespace velkin::relay {
class Relay;
}

namespace velkin::shell {

// Reads and checks gh_fetch's arguments and its allow prefix on the calling (main) thread, then
// runs the exchange on a thread of `runtime`. `runtime` must outlive the handler's calls.
CommandHandler app_command_handler(Runtime& runtime, std::shared_ptr<const relay::Relay> relay);

}  // namespace velkin::shell

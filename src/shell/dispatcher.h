// Answers the pages' command calls: access check, lookup, then the service or the
// application's command handler.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/access_list.h"
#include "shell/command.h"

namespace velkin::shell {

// The work that answers one call; it calls the reply once, now or later.
using Task = std::function<void(Reply)>;
// Checks a call's arguments and returns its task. Throws ArgumentError (shell/command_args.h)
// for arguments that do not fit; nothing else may throw.
using Command = std::function<Task(const nlohmann::json& args)>;
using CommandTable = std::map<std::string, Command, std::less<>>;

// A handler over a table of commands: "Command <prefix><name> not found" for a name it lacks,
// the argument error text for arguments that do not fit.
CommandHandler table_handler(CommandTable table, std::string prefix = {});

class Dispatcher {
 public:
  explicit Dispatcher(AccessList access) : access_(std::move(access)) {}

  // A service answers the calls "<name>.<command>".
  void add_service(std::string name, CommandHandler handler);
  // Application commands are called by their bare name.
  void set_command_handler(CommandHandler handler);

  // Answers one call. Names with a "." address a service command, others an application
  // command. Every call, application commands included, needs an access entry for the
  // caller's window and origin.
  void dispatch(std::string_view name, const nlohmann::json& args, const CallerContext& caller,
                Reply reply) const;

  // Answers a message of the page-side bridge, the JSON text {"cmd": name, "args": {...}}.
  void dispatch_message(std::string_view message_json, const CallerContext& caller,
                        Reply reply) const;

  const AccessList& access() const { return access_; }

 private:
  AccessList access_;
  std::map<std::string, CommandHandler, std::less<>> services_;
  CommandHandler app_handler_;
};

}  // namespace velkin::shell

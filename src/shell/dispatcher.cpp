/*
 * Routes a page's command call: dispatch_message parses the bridge's JSON message, dispatch checks
 * access and picks a registered service or the application handler, and table_handler turns a
 * name-to-Command map into such a handler. Refusals, unknown names and argument errors are
 * answered through the reply rather than thrown.
 */
#include "shell/dispatcher.h"

#include "shell/command_args.h"

namespace velkin::shell {

namespace {

std::string not_allowed(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

std::string not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace

CommandHandler table_handler(CommandTable table, std::string prefix) {
  return [table = std::move(table), prefix = std::move(prefix)](
             const std::string& name, const nlohmann::json& args, Reply reply) {
    const auto command = table.find(name);
    // The not-found text carries the prefix, so a service built with "launcher." reports "Command
    // launcher.x not found".
    if (command == table.end()) return reply(Outcome::error(not_found(prefix + name)));
    Task task;
    try {
      // An ArgumentError from the check becomes the page's error text and no task is started.
      task = command->second(args);
    } catch (const ArgumentError& e) {
      return reply(Outcome::error(e.what()));
    }
    task(std::move(reply));
  };
}

void Dispatcher::add_service(std::string name, CommandHandler handler) {
  services_[std::move(name)] = std::move(handler);
}

void Dispatcher::set_command_handler(CommandHandler handler) { app_handler_ = std::move(handler); }

void Dispatcher::dispatch(std::string_view name, const nlohmann::json& args,
                          const CallerContext& caller, Reply reply) const {
  const auto dot = name.find('.');
  if (dot != std::string_view::npos) {
    // The full dotted name is checked before the service is looked up, so an ungranted call gets
    // the refusal even when no such service exists.
    if (!access_.grants(name, caller)) return reply(Outcome::error(not_allowed(name)));
    // Splits at the first dot: "window.title" goes to service "window" as command "title", and
    // "a.b.c" to service "a" as "b.c".
    const std::string_view service = name.substr(0, dot);
    const auto found = services_.find(service);
    if (found == services_.end() || !found->second) {
      return reply(Outcome::error("plugin " + std::string(service) + " not found"));
    }
    return found->second(std::string(name.substr(dot + 1)), args, std::move(reply));
  }
  // Application commands have no entries of their own; they are open to exactly the pages
  // the access list covers, so that no outside document reaches the relay.
  if (!access_.covers(caller)) return reply(Outcome::error(not_allowed(name)));
  if (!app_handler_) return reply(Outcome::error(not_found(name)));
  app_handler_(std::string(name), args, std::move(reply));
}

void Dispatcher::dispatch_message(std::string_view message_json, const CallerContext& caller,
                                  Reply reply) const {
  // With exceptions off, text that is not JSON parses to a discarded value, which is not an object
  // and so gets the invalid-message reply.
  const nlohmann::json message = nlohmann::json::parse(message_json, nullptr, false);
  const auto cmd = message.is_object() ? message.find("cmd") : message.end();
  if (!message.is_object() || cmd == message.end() || !cmd->is_string()) {
    return reply(Outcome::error("invalid command message"));
  }
  const auto args = message.find("args");
  dispatch(cmd->get<std::string>(), args == message.end() ? nlohmann::json() : *args, caller,
           std::move(reply));
}

}  // namespace velkin::shell

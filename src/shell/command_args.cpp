/*
 * Reads a command's named arguments from its JSON object and builds the bridge's error texts.
 * CommandArgs keeps a reference to the JSON it was given, so that JSON must outlive it; each
 * accessor looks the key up with find() and throws ArgumentError, whose text goes to the page,
 * when a value is missing or of the wrong type.
 */
#include "shell/command_args.h"

namespace velkin::shell {

namespace {

// The same wording for every argument of every command, so that pages and tests can rely on it.
std::string describe(const nlohmann::json& value) {
  // Scalars show their JSON form and strings keep their quotes, e.g. the string abc gives string
  // "abc" and 2.5 gives floating point `2.5`; arrays and objects are named without their content.
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string:
      return "string " + value.dump();
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_arg_text(std::string_view command, std::string_view key,
                             std::string_view what) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(what);
}

std::string invalid_type_text(const nlohmann::json& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

CommandArgs::CommandArgs(std::string_view command, const nlohmann::json& args)
    : command_(command), args_(args) {
  // An array such as [1] is refused with "invalid args for command `x`: invalid type: sequence,
  // expected a map"; null passes and reads as having no keys.
  if (!args_.is_null() && !args_.is_object()) {
    throw ArgumentError("invalid args for command `" + command_ +
                        "`: " + invalid_type_text(args_, "a map"));
  }
}

const nlohmann::json* CommandArgs::find(std::string_view key) const {
  // Null arguments have no keys, so every lookup misses.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

std::string CommandArgs::required_string(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr) throw ArgumentError(missing_key_text(command_, key));
  // A present null is a wrong type here, reported as "invalid type: null, expected a string",
  // unlike in optional_string.
  if (!value->is_string()) {
    throw ArgumentError(invalid_arg_text(command_, key, invalid_type_text(*value, "a string")));
  }
  return value->get<std::string>();
}

std::optional<std::string> CommandArgs::optional_string(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) {
    throw ArgumentError(invalid_arg_text(command_, key, invalid_type_text(*value, "a string")));
  }
  return value->get<std::string>();
}

std::optional<std::map<std::string, std::string>> CommandArgs::optional_string_map(
    std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_object()) {
    throw ArgumentError(invalid_arg_text(command_, key, invalid_type_text(*value, "a map")));
  }
  std::map<std::string, std::string> out;
  for (const auto& [name, member] : value->items()) {
    // The first non-string member refuses the whole map; the error names the map's key, not the
    // member's.
    if (!member.is_string()) {
      throw ArgumentError(invalid_arg_text(command_, key, invalid_type_text(member, "a string")));
    }
    out.emplace(name, member.get<std::string>());
  }
  return out;
}

}  // namespace velkin::shell

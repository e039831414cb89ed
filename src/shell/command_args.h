// Reading named command arguments out of a JSON object, with the bridge's error texts.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velkin::shell {

// Thrown when a call's arguments do not fit the command; what() is the text for the page.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "command <cmd> missing required key <key>"
std::string missing_key_text(std::string_view command, std::string_view key);
// "invalid args `<key>` for command `<cmd>`: <what>"
std::string invalid_arg_text(std::string_view command, std::string_view key, std::string_view what);
// "invalid type: integer `5`, expected a string"
std::string invalid_type_text(const nlohmann::json& found, std::string_view expected);

// The named arguments of one call. Null stands for "no arguments"; anything else but an
// object is refused.
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const nlohmann::json& args);

  std::string required_string(std::string_view key) const;
  // Missing and null both give nothing.
  std::optional<std::string> optional_string(std::string_view key) const;
  // A map from string to string; missing and null both give nothing.
  std::optional<std::map<std::string, std::string>> optional_string_map(std::string_view key) const;

 private:
  const nlohmann::json* find(std::string_view key) const;

  std::string command_;
  const nlohmann::json& args_;
};

}  // namespace velkin::shell

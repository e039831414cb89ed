/*
 * Turns the page's gh_fetch argument object into a RelayRequest, checking one key at a time and
 * returning at the first mismatch with the texts built by missing and invalid. url and then method
 * must be strings. body and headers may be absent or null, which leaves them empty. A null args
 * value reads like an empty object, so it fails with url missing.
 */
#include "relay/relay_args.h"

#include <optional>
#include <string>

namespace velkin::relay {

namespace {

using nlohmann::json;

// Same wording as the command bridge uses for every other command.
std::string describe(const json& value) {
  // Strings appear through dump(), so they are quoted and escaped; 5 gives "integer `5`", and
  // arrays and objects are named without their contents.
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      return "string " + value.dump();
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

RelayError missing(std::string_view key) {
  return {"command " + std::string(kCommandName) + " missing required key " + std::string(key)};
}

RelayError invalid(std::string_view key, const json& found, std::string_view expected) {
  return {"invalid args `" + std::string(key) + "` for command `" + std::string(kCommandName) +
          "`: invalid type: " + describe(found) + ", expected " + std::string(expected)};
}

// For any args that is not an object, nothing is found, so a null args value reports url as
// missing.
const json* find(const json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

std::variant<RelayRequest, RelayError> parse_relay_args(const json& args) {
  if (!args.is_null() && !args.is_object()) {
    return RelayError{"invalid args for command `" + std::string(kCommandName) +
                      "`: invalid type: " + describe(args) + ", expected a map"};
  }
  RelayRequest request;

  // url is checked before method, so when both are absent the error names url.
  for (auto [key, target] : {std::pair{"url", &request.url}, {"method", &request.method}}) {
    const json* value = find(args, key);
    if (value == nullptr) return missing(key);
    if (!value->is_string()) return invalid(key, *value, "a string");
    *target = value->get<std::string>();
  }

  if (const json* body = find(args, "body"); body != nullptr && !body->is_null()) {
    if (!body->is_string()) return invalid("body", *body, "a string");
    request.body = body->get<std::string>();
  }

  if (const json* headers = find(args, "headers"); headers != nullptr && !headers->is_null()) {
    if (!headers->is_object()) return invalid("headers", *headers, "a map");
    request.headers.reserve(headers->size());
    // With nlohmann::json's default std::map objects, names come out sorted and never twice, so
    // headers reach the request in name order.
    for (const auto& [name, value] : headers->items()) {
      // The error names the key "headers" but describes the header's value that failed.
      if (!value.is_string()) return invalid("headers", value, "a string");
      request.headers.emplace_back(name, value.get<std::string>());
    }
  }
  return request;
}

}  // namespace velkin::relay

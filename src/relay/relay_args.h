// The named arguments of gh_fetch, read from the page's JSON object with the command bridge's
// own error texts.
#pragma once

#include <nlohmann/json.hpp>
#include <variant>

#include "relay/relay.h"

namespace velkin::relay {

inline constexpr std::string_view kCommandName = "gh_fetch";

// `url` and `method` strings (required); `body` string or null; `headers` an object of strings
// or null. Missing optional arguments count as null. On a mismatch: "command gh_fetch missing
// required key url" or "invalid args `headers` for command `gh_fetch`: invalid type: …".
std::variant<RelayRequest, RelayError> parse_relay_args(const nlohmann::json& args);

}  // namespace velkin::relay

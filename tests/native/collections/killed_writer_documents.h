// The documents the killed-writer test has its helper write: each names its index, and their
// sizes differ, so that a mix of two could not pass for either.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace velkin::collections::testing {

inline nlohmann::json numbered_document(int index) {
  nlohmann::json starred = nlohmann::json::array({"Document " + std::to_string(index)});
  nlohmann::json families = nlohmann::json::array();
  // From a few hundred bytes up to about 300 KB, so that many writes take long enough to be
  // caught in the middle.
  const int members = (index * 7919) % 1500;
  for (int m = 0; m < members; ++m) {
    families.push_back("Family " + std::to_string(index) + "-" + std::to_string(m) +
                       std::string(static_cast<std::size_t>(m % 150), 'x'));
  }
  return {{"version", 1},
          {"revision", 0},
          {"starred", std::move(starred)},
          {"collections", {{{"name", "Round " + std::to_string(index)}, {"families", families}}}}};
}

}  // namespace velkin::collections::testing

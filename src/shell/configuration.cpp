/*
 * Checks the compiled-in configuration before the shell runs, returning the first problem found in
 * the order product name, identifier, asset table, or nothing.
 */
#include "shell/configuration.h"

namespace velkin::shell {

std::optional<std::string> configuration_problem(const Configuration& configuration) {
  if (configuration.identity.product_name.empty()) return "the application has no product name";
  if (configuration.identity.identifier.empty()) return "the application has no identifier";
  if (configuration.asset_table == nullptr) return "the configuration has no asset table";
  return std::nullopt;
}

}  // namespace velkin::shell

// What main() hands to the shell: the configuration record and the set-up step.
#pragma once

#include <cstddef>
#include <optional>

#include "shell/builder.h"

namespace velkin::app {

// The compiled-in configuration: identity, asset table, access list.
shell::Configuration build_configuration();

// The stack of the thread that builds the configuration record, on every platform alike.
inline constexpr std::size_t kConfigurationStackBytes = std::size_t{8} << 20;

// The main window's settings: label "main", the start page on the app scheme, the product name
// as title, 1440 x 900 (at least 960 x 600), maximized, #1C1C1E, the page bridge script.
shell::WindowSettings main_window_settings(const shell::AppIdentity& identity);

// Runs when the event loop is ready: creates the main window.
std::optional<shell::Error> set_up(shell::App& app);

}  // namespace velkin::app

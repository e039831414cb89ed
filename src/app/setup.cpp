/*
 * Fills in the shell's startup records: the compiled-in configuration, and the main window's
 * settings built from the configured identity. set_up reads the identity from the running app and
 * creates the single main window from those settings.
 */
#include "app/setup.h"

#include <string>

#include "app/app_identity.h"
#include "assets/asset_table.h"
#include "bridge/page_bridge_script.h"
#include "velkin/build_constants.h"

namespace velkin::app {

shell::Configuration build_configuration() {
  shell::Configuration configuration;
  configuration.identity = app_identity();
  configuration.asset_table = &assets::compiled_asset_table();
  configuration.access_list = shell::default_access_list();
  return configuration;
}

shell::WindowSettings main_window_settings(const shell::AppIdentity& identity) {
  shell::WindowSettings settings;
  settings.label = "main";
  // The start page is served through the app scheme by appending "/index.html" to the build-time
  // origin.
  settings.start_url = std::string(build::kAppOrigin) + "/index.html";
  settings.title = identity.product_name;
  settings.width = 1440;
  settings.height = 900;
  settings.min_width = 960;
  settings.min_height = 600;
  settings.maximized = true;
  settings.background = shell::Rgba{0x1C, 0x1C, 0x1E, 0xFF};
  settings.init_scripts.emplace_back(bridge::page_bridge_script());
  return settings;
}

std::optional<shell::Error> set_up(shell::App& app) {
  // The identity is taken from the app's configuration, so the window title follows whatever
  // configuration the app was started with.
  const shell::AppIdentity identity = app.configuration().identity;
  return app.create_window(main_window_settings(identity));
}

}  // namespace velkin::app

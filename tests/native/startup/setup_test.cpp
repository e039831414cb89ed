/*
 * Checks four things about the set-up. build_configuration yields a record that
 * configuration_problem accepts, whose asset table serves the start page and whose access list
 * covers the main window at the app origin. Dropping the asset table is reported.
 * main_window_settings takes its title from the identity it is given and puts the page bridge
 * script last.
 */
#include "app/setup.h"

#include <gtest/gtest.h>

#include "assets/asset_table.h"
#include "bridge/page_bridge_script.h"

namespace velkin::app {
namespace {

TEST(Setup, TheConfigurationRecordIsCompleteAndServesTheStartPage) {
  const shell::Configuration configuration = build_configuration();
  EXPECT_EQ(shell::configuration_problem(configuration), std::nullopt);
  EXPECT_EQ(configuration.identity.product_name, "Velkin Fonts");
  EXPECT_EQ(configuration.identity.maker, "KORVANTA");
  ASSERT_NE(configuration.asset_table, nullptr);
  EXPECT_TRUE(configuration.asset_table->load("/index.html").has_value());
  EXPECT_TRUE(configuration.access_list.covers({"main", "velkin://localhost"}));
}

TEST(Setup, AnIncompleteConfigurationIsNamed) {
  shell::Configuration configuration = build_configuration();
  // Only the asset table is removed from a record the first test finds complete, so the reported
  // problem comes from it.
  configuration.asset_table = nullptr;
  EXPECT_NE(shell::configuration_problem(configuration), std::nullopt);
}

TEST(Setup, TheMainWindowTakesItsTitleFromTheIdentityAndEndsWithThePageBridgeScript) {
  shell::AppIdentity identity = build_configuration().identity;
  // A changed name shows that the title follows the identity passed in, not the built
  // configuration.
  identity.product_name = "Another Name";
  const shell::WindowSettings settings = main_window_settings(identity);
  EXPECT_EQ(settings.title, "Another Name");
  EXPECT_EQ(settings.label, "main");
  EXPECT_EQ(settings.start_url, "velkin://localhost/index.html");
  ASSERT_FALSE(settings.init_scripts.empty());
  EXPECT_EQ(settings.init_scripts.back(), bridge::page_bridge_script());
}

}  // namespace
}  // namespace velkin::app

// The GTK shell's run() with set-up steps that fail. Needs a display; skipped without one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/setup.h"
#include "shell/builder.h"

namespace velkin::shell {
namespace {

bool have_display() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

char kProgram[] = "velkin-fonts";
char* kArgv[] = {kProgram, nullptr};

TEST(ShellRun, AFailedSetUpStepEndsTheRunWithItsError) {
  if (!have_display()) GTEST_SKIP() << "no display";
  Builder builder;
  int runs = 0;
  builder.setup([&runs](App&) -> std::optional<Error> {
    ++runs;
    return Error{"the window could not be made"};
  });
  auto error = run(std::move(builder), app::build_configuration(), 1, kArgv);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "the window could not be made");
  EXPECT_EQ(runs, 1);
}

TEST(ShellRun, AWindowCreationErrorReachesTheCallerAndClosesTheFirstWindow) {
  if (!have_display()) GTEST_SKIP() << "no display";
  Builder builder;
  builder.setup([](App& app) -> std::optional<Error> {
    const WindowSettings settings = app::main_window_settings(app.configuration().identity);
    if (auto error = app.create_window(settings)) return error;
    return app.create_window(settings);  // the application has one window only
  });
  // Returns at all only if the first window was closed as well.
  auto error = run(std::move(builder), app::build_configuration(), 1, kArgv);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "the application has only one window");
}

TEST(ShellRun, AnIncompleteConfigurationIsAStartUpError) {
  Builder builder;
  Configuration configuration = app::build_configuration();
  configuration.asset_table = nullptr;
  auto error = run(std::move(builder), std::move(configuration), 1, kArgv);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "the configuration has no asset table");
}

}  // namespace
}  // namespace velkin::shell

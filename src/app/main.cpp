// Velkin Fonts: a desktop window that shows the compiled-in catalogue page.
#include <cstdio>
#include <exception>
#include <optional>

#include "app/setup.h"
#include "shell/builder.h"
#include "shell/stack_thread.h"

namespace {

// Rust-style status for a failure before the shell runs, kept for scripts that look for it.
constexpr int kConfigurationFailureStatus = 101;

}  // namespace

int main(int argc, char** argv) {
  velkin::shell::Builder builder;
  // The open-URL service and the command handler with gh_fetch are registered here.
  builder.setup(velkin::app::set_up);

  // The record is built on a thread with a big stack: the compiled-in tables are large.
  std::optional<velkin::shell::Configuration> configuration;
  try {
    const bool ran = velkin::shell::run_on_thread_with_stack(
        velkin::shell::kConfigurationStackBytes,
        [&configuration] { configuration = velkin::app::build_configuration(); });
    if (!ran) {
      std::fputs("unable to create thread with 8MiB stack\n", stderr);
      return kConfigurationFailureStatus;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Velkin Fonts: the configuration could not be built: %s\n", e.what());
    return kConfigurationFailureStatus;
  }

  if (auto error = velkin::shell::run(std::move(builder), std::move(*configuration), argc, argv)) {
    std::fprintf(stderr, "Velkin App konnte nicht gestartet werden: %s\n", error->message.c_str());
    return 1;
  }
  return 0;
}

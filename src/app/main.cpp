// Velkin Fonts: a desktop window that shows the compiled-in catalogue page.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/app_commands.h"
#include "app/setup.h"
#include "collections/collections_store.h"
#include "fonts/font_catalogue.h"
#include "fonts/font_installer.h"
#include "platform/platform.h"
#include "relay/relay.h"
#include "shell/builder.h"
#include "shell/open_url_service.h"
#include "shell/runtime.h"
#include "velkin/build_constants.h"

namespace {

// Status of a start that fails before the shell runs (no configuration record).
constexpr int kConfigurationFailureStatus = 101;
// How long the end of the process waits for relay calls that are still running.
constexpr std::chrono::milliseconds kShutdownGrace{500};

}  // namespace

int main(int argc, char** argv) {
  velkin::platform::prepare_process();
  // Outlives the builder and its command handler, which hands blocking work to it.
  velkin::shell::Runtime runtime(velkin::platform::main_thread_poster());
  velkin::shell::Builder builder;
  builder.service(velkin::shell::open_url_service(velkin::platform::make_desktop_launcher(),
                                                  velkin::shell::default_url_scope()));
  auto relay_options = velkin::relay::production_options();
  velkin::fonts::InstallerOptions install_options;
  install_options.source = std::string(velkin::build::kFontSourceUrl);
  install_options.fetch.ca_pem = relay_options.ca_pem;
  auto installer = std::make_shared<velkin::fonts::FontInstaller>(
      velkin::fonts::load_compiled_catalogue, velkin::platform::make_font_system(),
      std::move(install_options));
  auto collections = std::make_shared<velkin::collections::CollectionsStore>(
      velkin::platform::collections_folder(), velkin::platform::make_store_files());
  builder.command_handler(velkin::app::app_command_handler(
      runtime, std::make_shared<const velkin::relay::Relay>(std::move(relay_options)),
      std::move(installer), std::move(collections)));
  builder.setup(velkin::app::set_up);

  // The record is built on a thread with a big stack: the compiled-in tables are large, and the
  // main thread's stack differs from platform to platform. The texts below mix English (the
  // thread's) and German (the program's own start-up failure) on purpose.
  std::optional<velkin::shell::Configuration> configuration;
  try {
    const bool ran = velkin::platform::run_on_thread_with_stack(
        velkin::app::kConfigurationStackBytes,
        [&configuration] { configuration = velkin::app::build_configuration(); });
    if (!ran) {
      std::fputs("unable to create thread with 8MiB stack\n", stderr);
      return kConfigurationFailureStatus;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Velkin Fonts: the configuration could not be built: %s\n", e.what());
    return kConfigurationFailureStatus;
  }

  int status = 0;
  if (auto error = velkin::shell::run(std::move(builder), std::move(*configuration), argc, argv)) {
    std::fprintf(stderr, "Velkin App konnte nicht gestartet werden: %s\n", error->message.c_str());
    status = 1;
  }
  // A relay call still running after the grace must not meet the static destructors of a
  // normal exit: its thread still uses the HTTP client.
  if (!runtime.shutdown(kShutdownGrace)) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

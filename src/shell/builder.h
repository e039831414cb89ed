// The platform-neutral face of the desktop shell: what the program registers before it runs,
// and what its set-up step may do once the event loop is ready. A platform backend
// (src/platform/<name>/) implements run().
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/command.h"
#include "shell/configuration.h"

namespace velkin::shell {

struct Error {
  std::string message;
};

// A service of the shell: its commands are addressed "<name>.<command>"; its page script runs
// in every top-level document ahead of the window's own initialization scripts.
struct Service {
  std::string name;
  std::string page_script;
  CommandHandler handle;
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct WindowSettings {
  std::string label;
  std::string start_url;
  std::string title;
  int width = 0, height = 0;          // logical pixels when not maximized
  int min_width = 0, min_height = 0;  // logical pixels
  bool maximized = false;
  Rgba background;
  // Run in this order in every top-level document when it is created, before its own scripts.
  std::vector<std::string> init_scripts;
};

// The running application as the set-up step sees it.
class App {
 public:
  virtual ~App() = default;
  virtual const Configuration& configuration() const = 0;
  virtual std::optional<Error> create_window(const WindowSettings& settings) = 0;
};

// Runs once on the main thread when the event loop is ready; an error ends the process.
using SetupStep = std::function<std::optional<Error>(App& app)>;

class Builder {
 public:
  Builder& service(Service service) {
    services_.push_back(std::move(service));
    return *this;
  }
  Builder& command_handler(CommandHandler handler) {
    command_handler_ = std::move(handler);
    return *this;
  }
  Builder& setup(SetupStep step) {
    setup_ = std::move(step);
    return *this;
  }

  const std::vector<Service>& services() const { return services_; }
  const CommandHandler& command_handler() const { return command_handler_; }
  const SetupStep& setup() const { return setup_; }

 private:
  std::vector<Service> services_;
  CommandHandler command_handler_;
  SetupStep setup_;
};

// Starts the platform's event loop with the configuration and runs until the last window is
// closed. Returns nothing after a normal end, or the error that kept the application from
// starting (including a failed set-up step). `argv` may carry the backend's own switches.
std::optional<Error> run(Builder builder, Configuration configuration, int argc, char** argv);

}  // namespace velkin::shell

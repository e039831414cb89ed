// The runtime for blocking work: every job gets a thread of its own, its outcome is handed
// back to the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/command.h"

namespace velkin::shell {

// Runs a function on the main thread, soon, never inside the call itself. Safe to call from any
// thread. Provided by the platform layer (its event loop, or a plain queue in tests).
using MainPoster = std::function<void(std::function<void()>)>;

class Runtime {
 public:
  explicit Runtime(MainPoster post_to_main);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `job` on a new thread and calls `done` with its outcome on the main thread. A job
  // that throws ends with "task <name> panicked: <reason>". Call on the main thread.
  void spawn_blocking(std::string name, std::function<Outcome()> job, Reply done);

  // Stops handing results back, answers every call still waiting with "task <name> was
  // cancelled" and waits up to `grace` for the running jobs. True when none is left running;
  // otherwise the remaining threads are detached and the process should end without running
  // static destructors. Call on the main thread; later calls do nothing.
  bool shutdown(std::chrono::milliseconds grace);

  // Jobs started and not yet finished.
  std::size_t running() const;

 private:
  struct Shared;
  struct Pending;

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Pending> pending_;
};

}  // namespace velkin::shell

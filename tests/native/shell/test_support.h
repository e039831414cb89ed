// Helpers for calling the dispatcher synchronously in tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "shell/command.h"

namespace velkin::shell::testing {

// What a call ended with, in a form that compares easily: "ok <json>" or "error <text>".
struct Captured {
  std::optional<std::string> result;
  Reply reply() {
    return [this](Outcome outcome) { result = (outcome.ok() ? "ok " : "error ") + outcome.text(); };
  }
};

inline std::string ok(const std::string& json) { return "ok " + json; }
inline std::string error(const std::string& text) { return "error " + text; }

// A main thread stand-in: posted tasks wait until the test runs them.
class ManualMainQueue {
 public:
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    posted_.notify_one();
  }
  // Runs what has been posted so far; returns how many tasks ran.
  int run_posted() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
    return static_cast<int>(tasks.size());
  }
  // Runs tasks as they are posted until `done` holds; false when `timeout` passes first.
  template <typename Pred>
  bool run_until(Pred done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      {
        std::unique_lock lock(mutex_);
        if (!posted_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) return done();
      }
      run_posted();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace velkin::shell::testing

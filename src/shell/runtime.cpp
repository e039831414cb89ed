#include "shell/runtime.h"

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace velkin::shell {

// State the worker threads share with the runtime; it lives as long as the last of them.
struct Runtime::Shared {
  MainPoster post;
  mutable std::mutex mutex;
  std::condition_variable idle;
  std::size_t running = 0;
  bool closed = false;
};

// Replies of the calls still waiting, touched only on the main thread. Workers reach it only
// through a weak pointer inside the posted closure, which also runs on the main thread.
struct Runtime::Pending {
  struct Entry {
    std::string name;
    Reply reply;
  };
  std::map<std::uint64_t, Entry> calls;
  std::uint64_t next_id = 1;
};

Runtime::Runtime(MainPoster post_to_main)
    : shared_(std::make_shared<Shared>()), pending_(std::make_shared<Pending>()) {
  shared_->post = std::move(post_to_main);
}

Runtime::~Runtime() { shutdown(std::chrono::milliseconds(0)); }

void Runtime::spawn_blocking(std::string name, std::function<Outcome()> job, Reply done) {
  bool closed = false;
  {
    std::lock_guard lock(shared_->mutex);
    closed = shared_->closed;
    if (!closed) ++shared_->running;
  }
  // Replies run without the lock: a reply may well start the next task.
  if (closed) {
    done(Outcome::error("task " + name + " was cancelled"));
    return;
  }
  const std::uint64_t id = pending_->next_id++;
  pending_->calls.emplace(id, Pending::Entry{name, std::move(done)});

  auto worker = [shared = shared_, weak = std::weak_ptr<Pending>(pending_), id, name,
                 job = std::move(job)]() mutable {
    auto outcome = std::make_shared<Outcome>(Outcome::error(""));
    try {
      *outcome = job();
    } catch (const std::exception& e) {
      *outcome = Outcome::error("task " + name + " panicked: " + e.what());
    } catch (...) {
      *outcome = Outcome::error("task " + name + " panicked");
    }
    // The job's own captures go now, on this thread, not later on the main thread.
    job = nullptr;
    // Posting under the lock means nothing is posted once shutdown() has closed the runtime;
    // the poster only queues, so no reply runs while the lock is held.
    std::lock_guard lock(shared->mutex);
    if (!shared->closed) {
      shared->post([weak, id, outcome]() {
        auto pending = weak.lock();
        if (!pending) return;
        const auto entry = pending->calls.find(id);
        if (entry == pending->calls.end()) return;
        Reply reply = std::move(entry->second.reply);
        pending->calls.erase(entry);
        reply(std::move(*outcome));
      });
    }
    --shared->running;
    shared->idle.notify_all();
  };
  try {
    std::thread(std::move(worker)).detach();
  } catch (const std::system_error& e) {
    {
      std::lock_guard lock(shared_->mutex);
      --shared_->running;
    }
    auto entry = pending_->calls.extract(id);
    entry.mapped().reply(Outcome::error("task " + name + " could not be started: " + e.what()));
  }
}

bool Runtime::shutdown(std::chrono::milliseconds grace) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->closed) return shared_->running == 0;
    shared_->closed = true;
  }
  auto calls = std::move(pending_->calls);
  pending_->calls.clear();
  for (auto& [id, entry] : calls) {
    entry.reply(Outcome::error("task " + entry.name + " was cancelled"));
  }
  std::unique_lock lock(shared_->mutex);
  return shared_->idle.wait_for(lock, grace, [&] { return shared_->running == 0; });
}

std::size_t Runtime::running() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->running;
}

}  // namespace velkin::shell

// The runtime for blocking work: concurrency, hand-back to the main thread, failures, shutdown.
#include "shell/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "test_support.h"

namespace velkin::shell {
namespace {

using namespace std::chrono_literals;
using testing::ManualMainQueue;

// Lets jobs wait until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Runs the queue until `done` holds or a generous time has passed.
template <typename Pred>
bool pump_until(ManualMainQueue& queue, Pred done) {
  return queue.run_until(done, 20s);
}

TEST(RuntimeTest, RunsManyBlockingJobsAtOnceAndAnswersOnTheMainThread) {
  ManualMainQueue queue;
  Runtime runtime([&](std::function<void()> task) { queue.post(std::move(task)); });
  constexpr int kJobs = 24;
  std::atomic<int> started{0};
  Gate gate;
  std::vector<std::string> answers(kJobs);
  const auto main_id = std::this_thread::get_id();
  int answered = 0;
  for (int i = 0; i < kJobs; ++i) {
    runtime.spawn_blocking(
        "job",
        [&, i] {
          ++started;
          gate.wait();  // every job blocks until all of them have started
          return Outcome::value(std::to_string(i));
        },
        [&, i](Outcome outcome) {
          EXPECT_EQ(std::this_thread::get_id(), main_id);
          answers[i] = outcome.text();
          ++answered;
        });
  }
  // All jobs are blocked at the same time: none waits for another's thread.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (started < kJobs && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(started, kJobs);
  EXPECT_EQ(answered, 0);
  gate.open();
  ASSERT_TRUE(pump_until(queue, [&] { return answered == kJobs; }));
  for (int i = 0; i < kJobs; ++i) EXPECT_EQ(answers[i], std::to_string(i));
  EXPECT_TRUE(runtime.shutdown(5s));
}

TEST(RuntimeTest, ReportsAJobThatThrows) {
  ManualMainQueue queue;
  Runtime runtime([&](std::function<void()> task) { queue.post(std::move(task)); });
  std::optional<std::string> answer;
  runtime.spawn_blocking(
      "gh_fetch", []() -> Outcome { throw std::runtime_error("out of memory"); },
      [&](Outcome outcome) { answer = (outcome.ok() ? "ok " : "error ") + outcome.text(); });
  ASSERT_TRUE(pump_until(queue, [&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, "error task gh_fetch panicked: out of memory");
}

TEST(RuntimeTest, ShutdownCancelsWaitingCallsAndDropsLateResults) {
  ManualMainQueue queue;
  // The poster goes when no worker can use it any more: that is when a late result would have
  // been posted.
  auto poster_token = std::make_shared<int>(0);
  const std::weak_ptr<int> poster_alive = poster_token;
  auto runtime =
      std::make_unique<Runtime>([&queue, token = std::move(poster_token)](
                                    std::function<void()> task) { queue.post(std::move(task)); });
  Gate gate;
  std::atomic<bool> returned{false};
  std::vector<std::string> answers;
  runtime->spawn_blocking(
      "gh_fetch",
      [&] {
        gate.wait();
        returned = true;
        return Outcome::value(std::string(1 << 20, 'x'));
      },
      [&](Outcome outcome) { answers.push_back(outcome.text()); });
  EXPECT_EQ(runtime->running(), 1u);
  // The job is still blocked: shutdown answers the call and gives up waiting after the grace.
  EXPECT_FALSE(runtime->shutdown(10ms));
  EXPECT_EQ(answers, std::vector<std::string>{"task gh_fetch was cancelled"});
  runtime.reset();  // the job outlives the runtime
  gate.open();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!poster_alive.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(returned);
  ASSERT_TRUE(poster_alive.expired());
  // Nothing more reaches the main thread.
  EXPECT_EQ(queue.run_posted(), 0);
  EXPECT_EQ(answers.size(), 1u);
}

TEST(RuntimeTest, CallsAfterShutdownAreCancelledAtOnce) {
  ManualMainQueue queue;
  Runtime runtime([&](std::function<void()> task) { queue.post(std::move(task)); });
  EXPECT_TRUE(runtime.shutdown(0ms));
  std::optional<std::string> answer;
  bool ran = false;
  runtime.spawn_blocking(
      "gh_fetch",
      [&] {
        ran = true;
        return Outcome::value("1");
      },
      [&](Outcome outcome) { answer = outcome.text(); });
  EXPECT_EQ(answer, "task gh_fetch was cancelled");
  EXPECT_FALSE(ran);
}

// A runtime whose main thread is the one that plays a scenario; replies are recorded in order.
struct ReplyScene {
  std::vector<std::string> answers;
  ManualMainQueue queue;
  Runtime runtime{[this](std::function<void()> task) { queue.post(std::move(task)); }};

  Reply record() {
    return [this](Outcome outcome) { answers.push_back(outcome.text()); };
  }
  // Records, then starts the next task from inside the reply.
  Reply record_and_start_second() {
    return [this](Outcome outcome) {
      answers.push_back(outcome.text());
      runtime.spawn_blocking(
          "second", [] { return Outcome::value("2"); }, record());
    };
  }
};

TEST(RuntimeTest, AReplyMayStartAnotherTaskOnEveryWayACallEnds) {
  const struct {
    const char* path;
    std::function<void(ReplyScene&)> play;
    std::vector<std::string> expected;
  } cases[] = {
      {"call after shutdown",
       [](ReplyScene& scene) {
         scene.runtime.shutdown(0ms);
         scene.runtime.spawn_blocking(
             "first", [] { return Outcome::value("1"); }, scene.record_and_start_second());
       },
       {"task first was cancelled", "task second was cancelled"}},
      {"shutdown cancels a waiting call",
       [](ReplyScene& scene) {
         auto gate = std::make_shared<Gate>();
         scene.runtime.spawn_blocking(
             "first",
             [gate] {
               gate->wait();
               return Outcome::value("1");
             },
             scene.record_and_start_second());
         scene.runtime.shutdown(0ms);
         gate->open();
       },
       {"task first was cancelled", "task second was cancelled"}},
      {"job ended",
       [](ReplyScene& scene) {
         scene.runtime.spawn_blocking(
             "first", [] { return Outcome::value("1"); }, scene.record_and_start_second());
         ASSERT_TRUE(pump_until(scene.queue, [&] { return scene.answers.size() == 2; }));
       },
       {"1", "2"}},
  };
  for (const auto& c : cases) {
    // The scenario runs on a thread of its own, so that a reply stuck on the runtime's lock
    // fails the test instead of hanging it; a stuck scene is left behind on purpose.
    auto scene = std::make_shared<ReplyScene>();
    std::packaged_task<void()> play([scene, &c] { c.play(*scene); });
    auto played = play.get_future();
    std::thread(std::move(play)).detach();
    ASSERT_EQ(played.wait_for(20s), std::future_status::ready) << c.path << ": deadlocked";
    played.get();
    EXPECT_EQ(scene->answers, c.expected) << c.path;
  }
}

}  // namespace
}  // namespace velkin::shell

// The Windows main-thread poster: more tasks than a thread's message queue holds, from another
// thread, all run in order on the main thread; tasks still queued at the end are released.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace velkin::platform {
namespace {

// Dispatches the thread's messages until `done` holds or nothing arrives for a while.
template <typename Done>
void pump_until(Done done) {
  const ULONGLONG give_up = GetTickCount64() + 30000;
  MSG message;
  while (!done() && GetTickCount64() < give_up) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

TEST(WindowsMainThreadPoster, RunsMoreTasksThanTheMessageQueueHoldsInOrder) {
  // A thread's queue takes 10,000 messages on Windows; one message per task would drop the rest.
  constexpr int kTasks = 25000;
  const shell::MainPoster post = main_thread_poster();
  const DWORD main_thread = GetCurrentThreadId();
  std::vector<int> ran;
  bool all_on_main = true;
  std::thread worker([&] {
    for (int i = 0; i < kTasks; ++i) {
      post([&, i] {
        ran.push_back(i);
        all_on_main = all_on_main && GetCurrentThreadId() == main_thread;
      });
    }
  });
  worker.join();  // every task posted before the main thread looks at its queue
  pump_until([&] { return ran.size() == kTasks; });
  ASSERT_EQ(ran.size(), static_cast<size_t>(kTasks));
  for (int i = 0; i < kTasks; ++i) ASSERT_EQ(ran[static_cast<size_t>(i)], i);
  EXPECT_TRUE(all_on_main);
}

TEST(WindowsMainThreadPoster, ATaskPostedOnTheMainThreadRunsLaterNotInside) {
  const shell::MainPoster post = main_thread_poster();
  bool ran = false;
  post([&] { ran = true; });
  EXPECT_FALSE(ran);
  pump_until([&] { return ran; });
  EXPECT_TRUE(ran);
}

TEST(WindowsMainThreadPoster, TasksStillQueuedAtTheEndAreReleased) {
  auto captured = std::make_shared<int>(7);
  {
    const shell::MainPoster post = main_thread_poster();
    for (int i = 0; i < 3; ++i) post([captured] {});
    EXPECT_EQ(captured.use_count(), 4);
  }  // the last copy of the poster goes without the queue having run
  EXPECT_EQ(captured.use_count(), 1);
  // Its wake-up message, still queued, finds nothing to run.
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

}  // namespace
}  // namespace velkin::platform

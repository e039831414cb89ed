/*
 * Tests run_on_thread_with_stack. The work runs on a new thread whose stack is at least the
 * requested size, and recursion too deep for a small stack completes there. An exception thrown by
 * the work is rethrown in the caller. A thread that cannot be created makes the call return false
 * without running the work.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <limits>
#include <stdexcept>

#include "app/setup.h"
#include "platform/platform.h"

namespace velkin::platform {
namespace {

using app::kConfigurationStackBytes;

// Reads the calling thread's real stack size through pthread_getattr_np. It returns 0 when that
// lookup fails, which then fails the size check.
std::size_t own_stack_size() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  std::size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

TEST(StackThread, RunsTheWorkOnAnotherThreadWithTheRequestedStack) {
  std::size_t seen_stack = 0;
  pthread_t seen_thread{};
  ASSERT_TRUE(run_on_thread_with_stack(kConfigurationStackBytes, [&] {
    seen_stack = own_stack_size();
    seen_thread = pthread_self();
  }));
  EXPECT_GE(seen_stack, kConfigurationStackBytes);
  EXPECT_FALSE(pthread_equal(seen_thread, pthread_self()));
}

TEST(StackThread, DeepRecursionFitsIntoEightMebibytes) {
  // About 6 MiB of frames: more than the 2 MiB main thread of the target platform allows.
  struct Recurse {
    // The addition after the recursive call keeps it from being a tail call, so every level holds
    // its own 1 KiB frame. 6 × 1024 levels come to about 6 MiB, and since each level adds zero the
    // result is 0.
    static int down(int depth) {
      volatile char frame[1024];
      frame[0] = static_cast<char>(depth);
      return depth == 0 ? frame[0] : down(depth - 1) + frame[0] - frame[0];
    }
  };
  int result = -1;
  ASSERT_TRUE(run_on_thread_with_stack(kConfigurationStackBytes,
                                       [&] { result = Recurse::down(6 * 1024); }));
  EXPECT_EQ(result, 0);
}

TEST(StackThread, AnExceptionOfTheWorkReachesTheCaller) {
  EXPECT_THROW(
      run_on_thread_with_stack(kConfigurationStackBytes,
                               [] { throw std::runtime_error("the table does not decode"); }),
      std::runtime_error);
}

TEST(StackThread, AThreadThatCannotBeCreatedIsReportedAndTheWorkNotRun) {
  bool ran = false;
  // Half the address space cannot be reserved as a stack, so thread creation fails.
  EXPECT_FALSE(
      run_on_thread_with_stack(std::numeric_limits<std::size_t>::max() / 2, [&] { ran = true; }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace velkin::platform

// The Windows thread with a chosen stack: the stack the work really gets, and the failures.
#include <gtest/gtest.h>
#include <windows.h>

#include <limits>
#include <stdexcept>

#include "app/setup.h"
#include "platform/platform.h"

namespace velkin::platform {
namespace {

using app::kConfigurationStackBytes;

std::size_t own_stack_reserve() {
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  return static_cast<std::size_t>(high - low);
}

TEST(WindowsStackThread, RunsTheWorkOnAnotherThreadWithTheRequestedReserve) {
  std::size_t seen_stack = 0;
  DWORD seen_thread = 0;
  ASSERT_TRUE(run_on_thread_with_stack(kConfigurationStackBytes, [&] {
    seen_stack = own_stack_reserve();
    seen_thread = GetCurrentThreadId();
  }));
  EXPECT_GE(seen_stack, kConfigurationStackBytes);
  EXPECT_NE(seen_thread, GetCurrentThreadId());
}

TEST(WindowsStackThread, DeepRecursionFitsIntoEightMebibytesButNotIntoTheMainThread) {
  // About 6 MiB of frames: three times the executable's 2 MiB main-thread reserve.
  struct Recurse {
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

TEST(WindowsStackThread, AnExceptionOfTheWorkReachesTheCaller) {
  EXPECT_THROW(
      run_on_thread_with_stack(kConfigurationStackBytes,
                               [] { throw std::runtime_error("the table does not decode"); }),
      std::runtime_error);
}

TEST(WindowsStackThread, AStackTooLargeToAskForIsReportedAndTheWorkNotRun) {
  // Sizes beyond what the C runtime's unsigned parameter holds must not wrap to a small one.
  for (const std::size_t size : {std::numeric_limits<std::size_t>::max() / 2,
                                 std::size_t{std::numeric_limits<unsigned>::max()} + 1}) {
    bool ran = false;
    EXPECT_FALSE(run_on_thread_with_stack(size, [&] { ran = true; })) << size;
    EXPECT_FALSE(ran) << size;
  }
}

}  // namespace
}  // namespace velkin::platform

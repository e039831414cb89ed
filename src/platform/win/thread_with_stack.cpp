// A thread with a chosen stack size through the C runtime's _beginthreadex.
// <windows.h> must come before the other system headers.
// clang-format off
#include <windows.h>
#include <process.h>
// clang-format on

#include <exception>
#include <limits>

#include "platform/platform.h"

namespace velkin::platform {
namespace {

struct ThreadJob {
  const std::function<void()>* work;
  std::exception_ptr failure;
};

unsigned __stdcall thread_main(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  try {
    (*job->work)();
  } catch (...) {
    job->failure = std::current_exception();
  }
  return 0;
}

}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  // std::thread cannot choose its stack size. The size is reserved, not committed up front; the
  // C runtime takes it as an unsigned int, so a larger one cannot be asked for at all.
  if (stack_bytes > std::numeric_limits<unsigned>::max()) return false;
  ThreadJob job{&work, nullptr};
  const auto handle = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), thread_main, &job,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) return false;
  const auto thread = reinterpret_cast<HANDLE>(handle);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  if (job.failure) std::rethrow_exception(job.failure);
  return true;
}

}  // namespace velkin::platform

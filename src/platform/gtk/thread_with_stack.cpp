// A thread with a chosen stack size through POSIX threads.
#include <pthread.h>

#include <exception>

#include "platform/platform.h"

namespace velkin::platform {
namespace {

struct ThreadJob {
  const std::function<void()>* work;
  std::exception_ptr failure;
};

void* thread_main(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  try {
    (*job->work)();
  } catch (...) {
    job->failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  // std::thread cannot choose its stack size, so this goes through pthread directly.
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  ThreadJob job{&work, nullptr};
  pthread_t thread;
  bool created = pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
                 pthread_create(&thread, &attr, thread_main, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!created) return false;
  pthread_join(thread, nullptr);
  if (job.failure) std::rethrow_exception(job.failure);
  return true;
}

}  // namespace velkin::platform

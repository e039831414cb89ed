// Hands functions from the runtime's threads to the main thread: one locked queue per poster and
// one wake-up message to a message-only window, whose messages every message loop of the thread
// dispatches, modal ones included (a thread message would be lost in those).
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/platform.h"

namespace velkin::platform {
namespace {

constexpr UINT kWakeUp = WM_APP + 1;
constexpr wchar_t kClassName[] = L"VelkinFontsMainThreadPoster";
// A full message queue (10,000 messages) drains quickly; a worker waits this long between tries.
constexpr DWORD kRetryMilliseconds = 5;

class TaskQueue {
 public:
  TaskQueue() : owner_(GetCurrentThreadId()) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClassName;
    RegisterClassExW(&window_class);  // fails harmlessly when a second poster registers again
    window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              window_class.hInstance, nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }

  // The last copy of the poster goes at the end of main(), on the main thread: tasks still
  // queued then are dropped with the queue, their captures released.
  ~TaskQueue() {
    if (window_ == nullptr) return;
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    if (GetCurrentThreadId() == owner_) {
      DestroyWindow(window_);
    } else {
      PostMessageW(window_, WM_CLOSE, 0, 0);
    }
  }
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  void post(std::function<void()> task) {
    {
      const std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      if (wake_pending_) return;
      wake_pending_ = true;
    }
    // Posted even from the main thread itself, so that a result is never delivered inside the
    // call that started the work.
    while (!PostMessageW(window_, kWakeUp, 0, 0)) {
      if (GetLastError() != ERROR_NOT_ENOUGH_QUOTA || GetCurrentThreadId() == owner_) {
        // The main thread cannot wait for its own queue: the next post wakes the queue.
        const std::lock_guard lock(mutex_);
        wake_pending_ = false;
        return;
      }
      Sleep(kRetryMilliseconds);
    }
  }

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kWakeUp) {
      if (auto* queue = reinterpret_cast<TaskQueue*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        queue->run_queued();
      }
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  // Runs what is queued now; tasks posted meanwhile wait for the next wake-up.
  void run_queued() {
    std::deque<std::function<void()>> batch;
    {
      const std::lock_guard lock(mutex_);
      batch.swap(tasks_);
      wake_pending_ = false;
    }
    for (auto& task : batch) task();
  }

  const DWORD owner_;
  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool wake_pending_ = false;
};

}  // namespace

shell::MainPoster main_thread_poster() {
  // Belongs to the calling (main) thread; copies of the poster may be called from any thread.
  auto queue = std::make_shared<TaskQueue>();
  return [queue](std::function<void()> task) { queue->post(std::move(task)); };
}

}  // namespace velkin::platform

// Hands functions from the runtime's threads to the main thread through a message-only window:
// its messages are dispatched by every message loop of the thread, modal ones included (a
// thread message would be lost in those).
#include <windows.h>

#include <functional>
#include <memory>
#include <utility>

#include "platform/platform.h"

namespace velkin::platform {
namespace {

constexpr UINT kRunPosted = WM_APP + 1;
constexpr wchar_t kClassName[] = L"VelkinFontsMainThreadPoster";

using Posted = std::function<void()>;

LRESULT CALLBACK poster_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunPosted) {
    std::unique_ptr<Posted> task(reinterpret_cast<Posted*>(lparam));
    (*task)();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND create_poster_window() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = poster_window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClassName;
  RegisterClassExW(&window_class);  // fails harmlessly when a second poster registers again
  return CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         window_class.hInstance, nullptr);
}

}  // namespace

shell::MainPoster main_thread_poster() {
  // The window belongs to the calling (main) thread and lives as long as that thread: it is
  // never destroyed, since copies of the poster may still be called from other threads.
  const HWND window = create_poster_window();
  return [window](std::function<void()> task) {
    auto owned = std::make_unique<Posted>(std::move(task));
    // Posted even from the main thread itself, so that a result is never delivered inside the
    // call that started the work.
    if (PostMessageW(window, kRunPosted, 0, reinterpret_cast<LPARAM>(owned.get()))) {
      owned.release();  // the window procedure takes it back
    }
  };
}

}  // namespace velkin::platform

// The open-URL service's hand-off to the system's default program for an address's scheme.
// <windows.h> must come before the other system headers.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
// clang-format on

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/win/wide_text.h"

namespace velkin::platform {
namespace {

// ShellExecuteEx may wait for DDE and run a message loop of its own: it runs on a thread of its
// own, never inside the web view's message handler.
std::optional<std::string> shell_open(const std::wstring& uri) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The thread ends right after the call: the hand-off must be complete by then.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = uri.c_str();
  info.nShow = SW_SHOWNORMAL;
  std::optional<std::string> error;
  if (!ShellExecuteExW(&info)) error = win::system_error_text(GetLastError());
  if (SUCCEEDED(com)) CoUninitialize();
  return error;
}

class ShellLauncher final : public shell::Launcher {
 public:
  explicit ShellLauncher(shell::MainPoster post) : post_(std::move(post)) {}
  // Waits for hand-offs still running: each ends once the program has been asked to start.
  ~ShellLauncher() override = default;

  void open(const std::string& uri, Done done) override {
    const std::lock_guard lock(mutex_);
    launches_.emplace_back([post = post_, uri = win::widen(uri), done = std::move(done)] {
      // Answered on the main thread, after this call, like the other backends.
      post([done, error = shell_open(uri)] { done(error); });
    });
  }

 private:
  shell::MainPoster post_;
  std::mutex mutex_;
  std::vector<std::jthread> launches_;
};

}  // namespace

std::shared_ptr<shell::Launcher> make_desktop_launcher() {
  return std::make_shared<ShellLauncher>(main_thread_poster());
}

}  // namespace velkin::platform

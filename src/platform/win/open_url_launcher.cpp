// The open-URL service's hand-off to the system's default program for an address's scheme.
// <windows.h> must come before the other system headers.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/win/wide_text.h"

namespace velkin::platform {
namespace {

class ShellLauncher final : public shell::Launcher {
 public:
  explicit ShellLauncher(shell::MainPoster post) : post_(std::move(post)) {}

  void open(const std::string& uri, Done done) override {
    // ShellExecuteEx returns once the program has been asked to start; it does not wait for
    // it. No window is given: the default program opens on its own.
    const std::wstring wide = win::widen(uri);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = wide.c_str();
    info.nShow = SW_SHOWNORMAL;
    std::optional<std::string> error;
    if (!ShellExecuteExW(&info)) error = win::system_error_text(GetLastError());
    // Answered after this call, like the other backends.
    post_([done = std::move(done), error = std::move(error)] { done(error); });
  }

 private:
  shell::MainPoster post_;
};

}  // namespace

std::shared_ptr<shell::Launcher> make_desktop_launcher() {
  return std::make_shared<ShellLauncher>(main_thread_poster());
}

}  // namespace velkin::platform

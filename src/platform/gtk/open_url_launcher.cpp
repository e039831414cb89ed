// The desktop's default-program hand-off for the open-URL service: GIO's default handlers
// (mimeapps.list, or the portal inside a sandbox).
#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/gtk/gobject_ptr.h"
#include "platform/platform.h"

namespace velkin::platform {
namespace {

class DesktopLauncher final : public shell::Launcher {
 public:
  void open(const std::string& uri, Done done) override {
    // Finishes once the program has been started, without waiting for it.
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, on_launched,
                                            gtk::make_user_data<Done>(std::move(done)));
  }

 private:
  static void on_launched(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Done> done(static_cast<Done*>(data));
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri_finish(result, &error)) {
      (*done)(std::nullopt);
      return;
    }
    std::string text = error != nullptr ? error->message : "the address could not be opened";
    g_clear_error(&error);
    (*done)(std::move(text));
  }
};

}  // namespace

std::shared_ptr<shell::Launcher> make_desktop_launcher() {
  return std::make_shared<DesktopLauncher>();
}

}  // namespace velkin::platform

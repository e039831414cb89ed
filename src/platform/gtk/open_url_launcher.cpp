#include "platform/gtk/open_url_launcher.h"

#include <gio/gio.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/gtk/gobject_ptr.h"

namespace velkin::platform::gtk {
namespace {

class DesktopLauncher final : public shell::Launcher {
 public:
  void open(const std::string& uri, Done done) override {
    // Finishes once the program has been started, without waiting for it.
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, on_launched,
                                            make_user_data<Done>(std::move(done)));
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

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

}  // namespace

std::shared_ptr<shell::Launcher> make_desktop_launcher() {
  return std::make_shared<DesktopLauncher>();
}

shell::MainPoster main_thread_poster() {
  return [](std::function<void()> task) {
    // An idle source of its own even when called on the main thread, so that a result is never
    // delivered inside the call that started the work.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_posted,
                          make_user_data<std::function<void()>>(std::move(task)),
                          destroy_user_data<std::function<void()>>);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
  };
}

}  // namespace velkin::platform::gtk

// Hands functions from the runtime's threads to GLib's default main context.
#include <glib.h>

#include <functional>
#include <utility>

#include "platform/gtk/gobject_ptr.h"
#include "platform/platform.h"

namespace velkin::platform {
namespace {

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

}  // namespace

shell::MainPoster main_thread_poster() {
  return [](std::function<void()> task) {
    // An idle source of its own even when called on the main thread, so that a result is never
    // delivered inside the call that started the work.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_posted,
                          gtk::make_user_data<std::function<void()>>(std::move(task)),
                          gtk::destroy_user_data<std::function<void()>>);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
  };
}

}  // namespace velkin::platform

// The desktop's default-program hand-off for the open-URL service, and the way results of the
// runtime's threads reach the main thread. Free of GTK types, so that main() can use it.
#pragma once

#include <memory>

#include "shell/open_url_service.h"
#include "shell/runtime.h"

namespace velkin::platform::gtk {

// Opens addresses with the desktop's default program for their scheme (GIO's default
// handlers: mimeapps.list, or the portal inside a sandbox).
std::shared_ptr<shell::Launcher> make_desktop_launcher();

// Runs functions on the thread of GLib's default main context.
shell::MainPoster main_thread_poster();

}  // namespace velkin::platform::gtk

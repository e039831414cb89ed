// The command bridge between a window's pages and the shell's dispatcher.
#pragma once

#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <string_view>

#include "shell/dispatcher.h"

namespace velkin::platform::gtk {

// The page side: defines window.__velkin.invoke. Add it as the first user script of the top
// frame, before every script that calls it.
std::string_view command_bridge_script();

// Answers the pages' calls of `web_view` (window `window_label`) through `dispatcher`, and adds
// the bridge's channel script for the top frame. Call before the first document loads. Only the
// top frame's document can call; its origin is that of the document the web view last
// committed, and the page has no say in it.
void install_command_bridge(WebKitUserContentManager* content_manager, WebKitWebView* web_view,
                            std::string window_label,
                            std::shared_ptr<const shell::Dispatcher> dispatcher);

}  // namespace velkin::platform::gtk

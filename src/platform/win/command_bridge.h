// The command bridge between a window's pages and the shell's dispatcher, over the web view's
// web-message channel.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/win/com_ptr.h"
#include "shell/dispatcher.h"
#include "shell/runtime.h"

namespace velkin::platform::win {

// The page side: defines window.__velkin.invoke. Add it as the first script of the top frame,
// before every script that calls it.
std::string_view command_bridge_script();
// The native end inside the page: carries calls and answers over chrome.webview.
std::string_view command_bridge_channel_script();

// Answers the web messages of `web_view` (window `window_label`) through `dispatcher`. A call
// counts as coming from the origin of the document that sent it, as the web view reports the
// sender; the page has no say in it. Answers reach the page on the main thread, where the
// dispatcher and the runtime deliver them, and only while the calling document is still shown.
HRESULT install_command_bridge(ICoreWebView2* web_view, std::string window_label,
                               std::shared_ptr<const shell::Dispatcher> dispatcher);

}  // namespace velkin::platform::win

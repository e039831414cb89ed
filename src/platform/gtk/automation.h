// Lets WebDriver (WebKitWebDriver) drive the main window.
#pragma once

#include <webkit/webkit.h>

#include <functional>

#include "shell/app_identity.h"

namespace velkin::platform::gtk {

struct AutomationTarget {
  shell::AppIdentity identity;
  // The web view a session drives, or nullptr when there is none yet.
  std::function<WebKitWebView*()> web_view;
};

// Allows automation on `context` and answers each session's request for a browsing context
// with the target's web view, which must have been created with "is-controlled-by-automation"
// set. `target` must outlive the context.
void allow_automation(WebKitWebContext* context, const AutomationTarget& target);

}  // namespace velkin::platform::gtk

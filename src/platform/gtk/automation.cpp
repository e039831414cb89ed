/*
 * Lets WebDriver sessions run on a context. Each started session is told the product name and
 * version. Its requests for a new web view are answered with the target's current web view, which
 * is nullptr when none exists yet.
 */
#include "platform/gtk/automation.h"

#include <cstdio>

namespace velkin::platform::gtk {
namespace {

WebKitWebView* hand_over_web_view(WebKitAutomationSession*, gpointer user_data) {
  // The application has exactly one window; every session drives that one.
  return static_cast<const AutomationTarget*>(user_data)->web_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                           gpointer user_data) {
  const auto& target = *static_cast<const AutomationTarget*>(user_data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, target.identity.product_name.c_str());
  // Parsed as major.minor.micro; sscanf stops at the first mismatch, so missing parts stay 0:
  // "2.1" gives 2.1.0.
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(target.identity.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The same target pointer is passed on, so it must stay valid for every session.
  g_signal_connect(session, "create-web-view", G_CALLBACK(hand_over_web_view), user_data);
}

}  // namespace

void allow_automation(WebKitWebContext* context, const AutomationTarget& target) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started),
                   const_cast<AutomationTarget*>(&target));
}

}  // namespace velkin::platform::gtk

#include "platform/gtk/command_bridge.h"

#include <utility>

#include "platform/gtk/gobject_ptr.h"
#include "shell/origin.h"

namespace velkin::embedded {
extern const std::string_view kCommandBridgeScript;
extern const std::string_view kCommandBridgeChannelScript;
}  // namespace velkin::embedded

namespace velkin::platform::gtk {
namespace {

constexpr const char* kChannel = "velkin";
// The script world that alone holds the message channel. Page scripts run in the default world
// and cannot post to it; neither can frames below the top one, where no script of this world
// runs.
constexpr const char* kChannelWorld = "velkin-bridge";

struct BridgeState {
  std::string window_label;
  std::shared_ptr<const shell::Dispatcher> dispatcher;
  // Origin of the document the web view shows; empty until the first one is committed.
  std::string origin;
};

// Each signal connection owns one reference to the state.
using StateRef = std::shared_ptr<BridgeState>;

void free_state_ref(gpointer data, GClosure*) { destroy_user_data<StateRef>(data); }

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const {
    webkit_script_message_reply_unref(reply);
  }
};

// Answers are sent as error messages only: the JSON result as it is, a refusal behind "!".
// A value reply would have to be a JavaScript value of the library's shared script context,
// which it may replace while a long call is running; a text has no such tie. The page side
// (command_bridge.js) turns the text back into the promise's result or refusal.
void send(WebKitScriptMessageReply* reply, shell::Outcome outcome) {
  const bool ok = outcome.ok();
  std::string text = std::move(outcome).take_text();
  if (!ok) text.insert(0, 1, '!');
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    g_autofree char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    text = valid;
  }
  webkit_script_message_reply_return_error_message(reply, text.c_str());
}

// The shell answers every call on the main thread (the runtime hands its threads' outcomes
// back there), so the reply goes to the page directly.
shell::Reply make_reply(WebKitScriptMessageReply* reply) {
  std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
                                                 ReplyUnref{});
  return [held = std::move(held)](shell::Outcome outcome) { send(held.get(), std::move(outcome)); };
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const BridgeState& state = **static_cast<StateRef*>(data);
  shell::Reply answer = make_reply(reply);
  g_autofree char* message =
      jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  if (message == nullptr) {
    answer(shell::Outcome::error("invalid command message"));
    return TRUE;
  }
  const shell::CallerContext caller{state.window_label, state.origin};
  state.dispatcher->dispatch_message(message, caller, std::move(answer));
  return TRUE;
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  BridgeState& state = **static_cast<StateRef*>(data);
  const char* uri = webkit_web_view_get_uri(web_view);
  state.origin = uri != nullptr ? shell::origin_of(uri) : std::string();
}

}  // namespace

std::string_view command_bridge_script() { return embedded::kCommandBridgeScript; }

void install_command_bridge(WebKitUserContentManager* content_manager, WebKitWebView* web_view,
                            std::string window_label,
                            std::shared_ptr<const shell::Dispatcher> dispatcher) {
  auto state = std::make_shared<BridgeState>();
  state->window_label = std::move(window_label);
  state->dispatcher = std::move(dispatcher);

  // The origin is taken from the web view's committed document: the message carries no frame
  // or origin of its own in this library's interface, and the page's word is worth nothing.
  // Since only the top frame can post (see kChannelWorld), that document is the caller.
  g_signal_connect_data(web_view, "load-changed", G_CALLBACK(on_load_changed),
                        make_user_data<StateRef>(state), free_state_ref, GConnectFlags{});
  g_signal_connect_data(content_manager, "script-message-with-reply-received::velkin",
                        G_CALLBACK(on_message), make_user_data<StateRef>(state), free_state_ref,
                        GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager, kChannel,
                                                                         kChannelWorld);
  const std::string channel_script(embedded::kCommandBridgeChannelScript);
  WebKitUserScript* script = webkit_user_script_new_for_world(
      channel_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kChannelWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager, script);
  webkit_user_script_unref(script);
}

}  // namespace velkin::platform::gtk

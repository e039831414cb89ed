#include "platform/win/command_bridge.h"

#include <optional>
#include <utility>

#include "platform/win/wide_text.h"
#include "shell/origin.h"

namespace velkin::embedded {
extern const std::string_view kCommandBridgeScript;
extern const std::string_view kCommandBridgeChannelScript;
}  // namespace velkin::embedded

namespace velkin::platform::win {
namespace {

// Owned by the web view's message handler, so it never outlives the web view (a counted
// reference here would keep both alive for ever). Touched on the main thread only, where the
// web view's objects belong.
struct BridgeState {
  ICoreWebView2* web_view;
  std::string window_label;
  std::shared_ptr<const shell::Dispatcher> dispatcher;
  // Counts the top-level documents: the engine posts to whichever is current when a reply is
  // sent, and ids start afresh in every document.
  unsigned long document = 0;
};

// The document a call came from.
struct Sender {
  unsigned long document;
  std::string origin;
};

std::string current_origin(ICoreWebView2* web_view) {
  LPWSTR source = nullptr;
  if (FAILED(web_view->get_Source(&source)) || source == nullptr) return {};
  std::string origin = shell::origin_of(narrow(source));
  CoTaskMemFree(source);
  return origin;
}

// Answers are "<id>:<JSON result>" or "<id>:!<refusal>"; command_bridge_channel.js turns them
// back into the promise's result or refusal. A reply whose document has gone is dropped.
void answer(BridgeState& state, const Sender& sender, const std::string& id,
            shell::Outcome outcome) {
  if (state.document != sender.document || current_origin(state.web_view) != sender.origin) {
    return;
  }
  const bool ok = outcome.ok();
  std::string text = id + (ok ? ":" : ":!") + std::move(outcome).take_text();
  state.web_view->PostWebMessageAsString(widen(text).c_str());
}

shell::Reply make_reply(const std::shared_ptr<BridgeState>& state, Sender sender, std::string id) {
  // Replies arrive on the main thread (the dispatcher answers refusals at once, the runtime hands
  // every other outcome back there); the state is held weakly, since the web view may be gone.
  std::weak_ptr<BridgeState> weak = state;
  return [weak = std::move(weak), sender = std::move(sender),
          id = std::move(id)](shell::Outcome outcome) {
    if (auto held = weak.lock()) answer(*held, sender, id, std::move(outcome));
  };
}

HRESULT on_message(const std::shared_ptr<BridgeState>& state,
                   ICoreWebView2WebMessageReceivedEventArgs* args) {
  // The sender as the web view reports it: the document of the top frame that posted.
  LPWSTR source = nullptr;
  if (FAILED(args->get_Source(&source)) || source == nullptr) return S_OK;
  const std::string origin = shell::origin_of(narrow(source));
  CoTaskMemFree(source);

  LPWSTR message = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&message)) || message == nullptr) return S_OK;
  const std::string text = narrow(message);
  CoTaskMemFree(message);

  // "<id>:<call JSON>"; a message without an id cannot be answered.
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return S_OK;
  std::string id = text.substr(0, colon);
  const shell::CallerContext caller{state->window_label, origin};
  state->dispatcher->dispatch_message(
      std::string_view(text).substr(colon + 1), caller,
      make_reply(state, Sender{state->document, origin}, std::move(id)));
  return S_OK;
}

}  // namespace

std::string_view command_bridge_script() { return embedded::kCommandBridgeScript; }
std::string_view command_bridge_channel_script() { return embedded::kCommandBridgeChannelScript; }

HRESULT install_command_bridge(ICoreWebView2* web_view, std::string window_label,
                               std::shared_ptr<const shell::Dispatcher> dispatcher) {
  auto state = std::make_shared<BridgeState>(
      BridgeState{web_view, std::move(window_label), std::move(dispatcher)});
  EventRegistrationToken token{};
  // Raised once a new top-level document exists, before its scripts run; never for a move
  // within the same document.
  const HRESULT counted = web_view->add_ContentLoading(
      make_handler<ICoreWebView2ContentLoadingEventHandler>(
          [state](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
            ++state->document;
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(counted)) return counted;
  return web_view->add_WebMessageReceived(
      make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
          [state](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            return on_message(state, args);
          })
          .Get(),
      &token);
}

}  // namespace velkin::platform::win

// The Win32 backend of the shell: runs the builder's set-up step inside the thread's message
// loop and gives it a window whose WebView2 serves the app origin from the asset table.
// <windows.h> must come before the other system headers.
// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/win/app_scheme_handler.h"
#include "platform/win/com_ptr.h"
#include "platform/win/command_bridge.h"
#include "platform/win/downloads.h"
#include "platform/win/known_folders.h"
#include "platform/win/main_window.h"
#include "platform/win/missing_runtime_dialog.h"
#include "platform/win/webview_loader.h"
#include "platform/win/wide_text.h"
#include "shell/builder.h"
#include "shell/dispatcher.h"

namespace velkin::platform::win {
namespace {

constexpr const char* kMissingRuntime = "Could not find the WebView2 Runtime.";

// The engine runs initialization scripts in every frame; ours belong to the top frame only.
std::wstring top_frame_only(const std::string& script) {
  return widen("if (window === window.top) {\n" + script + "\n}");
}

std::string failure_text(const std::string& what, HRESULT result) {
  return what + ": " + system_error_text(static_cast<unsigned long>(result));
}

// The web view's data (cache, cookies of outside sites) goes under the user's local
// application-data folder: the executable's folder may not be writable.
std::wstring user_data_folder(const shell::AppIdentity& identity) {
  const std::wstring base = local_app_data_folder();
  if (base.empty()) return {};
  return base + L"\\" + widen(identity.identifier);
}

// "AARRGGBB", the form the engine reads from its environment before the first frame exists.
std::wstring hex_argb(const shell::Rgba& c) {
  wchar_t text[9];
  swprintf(text, 9, L"%02X%02X%02X%02X", c.a, c.r, c.g, c.b);
  return text;
}

class WinShell final : public shell::App {
 public:
  WinShell(shell::Builder builder, shell::Configuration configuration)
      : builder_(std::move(builder)), configuration_(std::move(configuration)) {}

  const shell::Configuration& configuration() const override { return configuration_; }

  std::optional<shell::Error> create_window(const shell::WindowSettings& settings) override {
    if (window_) return shell::Error{"the application has only one window"};
    if (const auto& problem = loader_.error()) return shell::Error{*problem};
    if (!loader_.runtime_version()) {
      show_missing_runtime_dialog(nullptr);
      return shell::Error{kMissingRuntime};
    }

    // The command bridge's page side and its channel first, then the services' scripts (link
    // handlers), then the window's own: each finds what it calls already in place.
    scripts_.clear();
    scripts_.push_back(top_frame_only(std::string(command_bridge_script())));
    scripts_.push_back(top_frame_only(std::string(command_bridge_channel_script())));
    for (const shell::Service& service : builder_.services()) {
      if (!service.page_script.empty()) scripts_.push_back(top_frame_only(service.page_script));
    }
    for (const std::string& script : settings.init_scripts) {
      scripts_.push_back(top_frame_only(script));
    }
    settings_ = settings;

    window_ = std::make_unique<MainWindow>(settings, [] { PostQuitMessage(0); });
    if (window_->handle() == nullptr) {
      return shell::Error{"cannot create the main window: " + system_error_text(GetLastError())};
    }
    window_->show();

    SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR",
                            hex_argb(settings.background).c_str());
    const HRESULT started = loader_.create_environment(
        user_data_folder(configuration_.identity),
        make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [this](HRESULT result, ICoreWebView2Environment* environment) {
              on_environment(result, environment);
              return S_OK;
            })
            .Get());
    if (FAILED(started)) {
      window_->destroy();
      return web_view_failure("cannot create the web view environment", started);
    }
    return std::nullopt;
  }

  std::optional<shell::Error> run() {
    if (auto problem = shell::configuration_problem(configuration_)) {
      return shell::Error{*problem};
    }
    dispatcher_ = make_dispatcher();
    // The web view and the shell's dialogs want a single-threaded apartment.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) return shell::Error{failure_text("cannot start COM", com)};

    post_ = main_thread_poster();
    // The set-up step runs once the loop below is running.
    post_([this] { set_up(); });
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    window_.reset();
    CoUninitialize();
    return failure_;
  }

 private:
  std::shared_ptr<const shell::Dispatcher> make_dispatcher() const {
    auto dispatcher = std::make_shared<shell::Dispatcher>(configuration_.access_list);
    for (const shell::Service& service : builder_.services()) {
      if (service.handle) dispatcher->add_service(service.name, service.handle);
    }
    if (builder_.command_handler()) dispatcher->set_command_handler(builder_.command_handler());
    return dispatcher;
  }

  void set_up() {
    if (!builder_.setup()) return;
    if (auto error = builder_.setup()(*this)) fail(std::move(*error));
  }

  // A failed start ends the loop with the error; run() hands it to main().
  void fail(shell::Error error) {
    if (!failure_) failure_ = std::move(error);
    if (window_ && window_->handle() != nullptr) {
      window_->destroy();  // posts the quit message on its way
    } else {
      PostQuitMessage(1);
    }
  }

  shell::Error web_view_failure(const std::string& what, HRESULT result) {
    if (is_missing_runtime(result)) {
      show_missing_runtime_dialog(nullptr);
      return shell::Error{kMissingRuntime};
    }
    return shell::Error{failure_text(what, result)};
  }

  void on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || environment == nullptr) {
      fail(web_view_failure("cannot create the web view environment", result));
      return;
    }
    if (!window_ || window_->handle() == nullptr) return;  // closed meanwhile
    environment_ = environment;
    const HRESULT started = environment->CreateCoreWebView2Controller(
        window_->handle(), make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                               [this](HRESULT done, ICoreWebView2Controller* controller) {
                                 on_controller(done, controller);
                                 return S_OK;
                               })
                               .Get());
    if (FAILED(started)) fail(web_view_failure("cannot create the web view", started));
  }

  void on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr) {
      fail(web_view_failure("cannot create the web view", result));
      return;
    }
    if (!window_ || window_->handle() == nullptr) {
      controller->Close();
      return;
    }
    if (const HRESULT wired = wire_up(controller); FAILED(wired)) {
      controller->Close();
      fail(shell::Error{failure_text("cannot set up the web view", wired)});
    }
  }

  HRESULT wire_up(ICoreWebView2Controller* controller) {
    ComPtr<ICoreWebView2Controller2> coloured;
    if (SUCCEEDED(controller->QueryInterface(IID_PPV_ARGS(&coloured)))) {
      coloured->put_DefaultBackgroundColor(to_webview_color(settings_.background));
    }
    ComPtr<ICoreWebView2> web_view;
    HRESULT result = controller->get_CoreWebView2(&web_view);
    if (FAILED(result)) return result;

    result = register_app_scheme(web_view.Get(), environment_.Get(), *configuration_.asset_table);
    if (SUCCEEDED(result)) {
      result = install_command_bridge(web_view.Get(), settings_.label, dispatcher_);
    }
    if (SUCCEEDED(result)) result = save_downloads_without_overwriting(web_view.Get());
    if (SUCCEEDED(result)) result = keep_to_one_window(web_view.Get());
    for (const std::wstring& script : scripts_) {
      if (FAILED(result)) break;
      result = web_view->AddScriptToExecuteOnDocumentCreated(script.c_str(), nullptr);
    }
    if (FAILED(result)) return result;

    window_->attach(ComPtr<ICoreWebView2Controller>(controller));
    return web_view->Navigate(widen(settings_.start_url).c_str());
  }

  // The application has one window: pages open none of their own, and window.close() from
  // the page closes this one.
  HRESULT keep_to_one_window(ICoreWebView2* web_view) {
    EventRegistrationToken token{};
    HRESULT result = web_view->add_NewWindowRequested(
        make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
              return args->put_Handled(TRUE);
            })
            .Get(),
        &token);
    if (FAILED(result)) return result;
    return web_view->add_WindowCloseRequested(
        make_handler<ICoreWebView2WindowCloseRequestedEventHandler>([this](ICoreWebView2*,
                                                                           IUnknown*) {
          if (window_) window_->destroy();
          return S_OK;
        }).Get(),
        &token);
  }

  shell::Builder builder_;
  shell::Configuration configuration_;
  std::shared_ptr<const shell::Dispatcher> dispatcher_;
  shell::MainPoster post_;
  WebViewLoader loader_;
  shell::WindowSettings settings_;
  std::vector<std::wstring> scripts_;
  ComPtr<ICoreWebView2Environment> environment_;
  std::unique_ptr<MainWindow> window_;
  std::optional<shell::Error> failure_;
};

}  // namespace
}  // namespace velkin::platform::win

namespace velkin::shell {

std::optional<Error> run(Builder builder, Configuration configuration, int, char**) {
  platform::win::WinShell shell(std::move(builder), std::move(configuration));
  return shell.run();
}

}  // namespace velkin::shell

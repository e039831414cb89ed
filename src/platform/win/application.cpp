// The Win32 backend of the shell: runs the builder's set-up step inside the thread's message
// loop and gives it a window whose WebView2 serves the app origin from the asset table.
// <windows.h> must come before the other system headers.
// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on

#include <cstdio>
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
constexpr wchar_t kBackgroundVariable[] = L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR";

// The engine runs initialization scripts in every frame; ours belong to the top frame only.
std::wstring top_frame_only(const std::string& script) {
  return widen("if (window === window.top) {\n" + script + "\n}");
}

// "<what>: <system text> (0x8007…)": the status is what a support request needs.
std::string failure_text(const std::string& what, HRESULT result) {
  char status[16];
  std::snprintf(status, sizeof status, "0x%08lX", static_cast<unsigned long>(result));
  return what + ": " + system_error_text(static_cast<unsigned long>(result)) + " (" + status + ")";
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

// As on Linux: no developer tools, no status bar, none of the browser's own shortcuts
// (reload, print, find, zoom keys stay the page's).
HRESULT lock_down(ICoreWebView2* web_view) {
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT result = web_view->get_Settings(&settings);
  if (FAILED(result)) return result;
  result = settings->put_AreDevToolsEnabled(FALSE);
  if (SUCCEEDED(result)) result = settings->put_IsStatusBarEnabled(FALSE);
  if (FAILED(result)) return result;
  ComPtr<ICoreWebView2Settings3> accelerators;
  if (SUCCEEDED(settings.As(&accelerators))) {
    result = accelerators->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  }
  return result;
}

class WinShell final : public shell::App {
 public:
  WinShell(shell::Builder builder, shell::Configuration configuration)
      : builder_(std::move(builder)), configuration_(std::move(configuration)) {}

  const shell::Configuration& configuration() const override { return configuration_; }

  std::optional<shell::Error> create_window(const shell::WindowSettings& settings) override {
    if (window_) return shell::Error{"the application has only one window"};
    if (const auto& problem = loader_.error()) return shell::Error{*problem};
    std::wstring version;
    if (const HRESULT looked = loader_.runtime_version(version); FAILED(looked)) {
      return shell::Error{failure_text("cannot look up the WebView2 runtime", looked)};
    }
    if (version.empty()) {
      missing_runtime_ = true;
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

    window_ = std::make_unique<MainWindow>(settings, [this] { on_window_closed(); });
    if (window_->handle() == nullptr) {
      return shell::Error{"cannot create the main window: " + system_error_text(GetLastError())};
    }
    window_->show();

    // Read by the engine's processes as they start; cleared once the web view exists, so that
    // programs started later (the open-URL service's) do not inherit it.
    SetEnvironmentVariableW(kBackgroundVariable, hex_argb(settings.background).c_str());
    creating_ = true;
    const HRESULT started = loader_.create_environment(
        user_data_folder(configuration_.identity),
        make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [this](HRESULT result, ICoreWebView2Environment* environment) {
              on_environment(result, environment);
              return S_OK;
            })
            .Get());
    if (FAILED(started)) {
      creating_ = false;
      SetEnvironmentVariableW(kBackgroundVariable, nullptr);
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
    // Every interface of the engine goes before COM does; the window closes the web view.
    window_.reset();
    web_view_.Reset();
    environment_.Reset();
    post_ = nullptr;
    CoUninitialize();
    SetEnvironmentVariableW(kBackgroundVariable, nullptr);

    // Told here, outside every handler of the engine: the process has no console. A quit left
    // over from the loop would end the dialog's own loop at once.
    PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    if (missing_runtime_) {
      show_missing_runtime_dialog(nullptr);
    } else if (failure_) {
      show_start_failure_dialog(failure_->message);
    }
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

  // A failed start ends the loop with the error; run() tells the user and hands it to main().
  // The window goes later, never inside the engine's handler that found the failure.
  void fail(shell::Error error) {
    if (!failure_) failure_ = std::move(error);
    if (window_ && window_->handle() != nullptr) {
      post_([this] {
        if (window_) window_->destroy();  // the quit message follows
      });
    } else if (!creating_) {
      PostQuitMessage(1);
    }
  }

  shell::Error web_view_failure(const std::string& what, HRESULT result) {
    if (is_missing_runtime(result)) {
      missing_runtime_ = true;
      return shell::Error{kMissingRuntime};
    }
    return shell::Error{failure_text(what, result)};
  }

  // The user closed the window. While the engine is still creating the web view the loop waits
  // for its answer, so that nothing of it is left running; then it ends as a normal close.
  void on_window_closed() {
    if (!creating_) PostQuitMessage(0);
  }

  bool window_gone() const { return !window_ || window_->handle() == nullptr; }

  // The creation has answered: end now if the window went meanwhile.
  bool end_if_closed() {
    if (!window_gone()) return false;
    creating_ = false;
    PostQuitMessage(0);
    return true;
  }

  void on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    if (end_if_closed()) return;
    if (FAILED(result) || environment == nullptr) {
      creating_ = false;
      SetEnvironmentVariableW(kBackgroundVariable, nullptr);
      fail(web_view_failure("cannot create the web view environment", result));
      return;
    }
    environment_ = environment;
    const HRESULT started = environment->CreateCoreWebView2Controller(
        window_->handle(), make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                               [this](HRESULT done, ICoreWebView2Controller* controller) {
                                 on_controller(done, controller);
                                 return S_OK;
                               })
                               .Get());
    if (FAILED(started)) {
      creating_ = false;
      SetEnvironmentVariableW(kBackgroundVariable, nullptr);
      fail(web_view_failure("cannot create the web view", started));
    }
  }

  void on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    SetEnvironmentVariableW(kBackgroundVariable, nullptr);
    if (window_gone()) {
      if (SUCCEEDED(result) && controller != nullptr) controller->Close();
      end_if_closed();
      return;
    }
    creating_ = false;
    if (FAILED(result) || controller == nullptr) {
      fail(web_view_failure("cannot create the web view", result));
      return;
    }
    if (const HRESULT wired = wire_up(controller); FAILED(wired)) {
      fail(shell::Error{failure_text("cannot set up the web view", wired)});
    }
  }

  HRESULT wire_up(ICoreWebView2Controller* controller) {
    ComPtr<ICoreWebView2Controller2> coloured;
    if (SUCCEEDED(controller->QueryInterface(IID_PPV_ARGS(&coloured)))) {
      coloured->put_DefaultBackgroundColor(to_webview_color(settings_.background));
    }
    // The window owns the web view from here on and closes it when it goes.
    window_->attach(ComPtr<ICoreWebView2Controller>(controller));
    HRESULT result = controller->get_CoreWebView2(&web_view_);
    if (FAILED(result)) return result;

    result = lock_down(web_view_.Get());
    if (SUCCEEDED(result)) {
      result =
          register_app_scheme(web_view_.Get(), environment_.Get(), *configuration_.asset_table);
    }
    if (SUCCEEDED(result)) {
      result = install_command_bridge(web_view_.Get(), settings_.label, dispatcher_);
    }
    if (SUCCEEDED(result)) result = save_downloads_without_overwriting(web_view_.Get());
    if (SUCCEEDED(result)) result = keep_to_one_window(web_view_.Get());
    if (SUCCEEDED(result)) result = watch_processes(web_view_.Get());
    if (SUCCEEDED(result)) result = add_scripts();
    return result;
  }

  // The scripts take effect only once the engine has confirmed each; the first document is
  // loaded after the last confirmation.
  HRESULT add_scripts() {
    auto waiting = std::make_shared<std::size_t>(scripts_.size());
    if (*waiting == 0) return navigate();
    for (const std::wstring& script : scripts_) {
      const HRESULT result = web_view_->AddScriptToExecuteOnDocumentCreated(
          script.c_str(),
          make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
              [this, waiting](HRESULT added, LPCWSTR) {
                if (window_gone() || failure_) return S_OK;
                if (FAILED(added)) {
                  fail(shell::Error{failure_text("cannot add the page scripts", added)});
                } else if (--*waiting == 0) {
                  if (const HRESULT loaded = navigate(); FAILED(loaded)) {
                    fail(shell::Error{failure_text("cannot load the start page", loaded)});
                  }
                }
                return S_OK;
              })
              .Get());
      if (FAILED(result)) return result;
    }
    return S_OK;
  }

  HRESULT navigate() { return web_view_->Navigate(widen(settings_.start_url).c_str()); }

  // The application has one window: pages open none of their own, and window.close() from
  // the page closes this one, after the handler has returned.
  HRESULT keep_to_one_window(ICoreWebView2* web_view) {
    EventRegistrationToken token{};
    HRESULT result = web_view->add_NewWindowRequested(
        make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
              return args->put_Handled(TRUE);  // without a new web view: window.open gives null
            })
            .Get(),
        &token);
    if (FAILED(result)) return result;
    return web_view->add_WindowCloseRequested(
        make_handler<ICoreWebView2WindowCloseRequestedEventHandler>([this](ICoreWebView2*,
                                                                           IUnknown*) {
          post_([this] {
            if (window_) window_->destroy();
          });
          return S_OK;
        }).Get(),
        &token);
  }

  // A page whose renderer ended is loaded again; without its browser process the web view is
  // dead, and the user is told instead of being left with an empty window.
  HRESULT watch_processes(ICoreWebView2* web_view) {
    EventRegistrationToken token{};
    return web_view->add_ProcessFailed(
        make_handler<ICoreWebView2ProcessFailedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
              COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
              if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
              if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
                fail(shell::Error{"the web view's browser process has ended"});
              } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
                post_([this] {
                  if (web_view_ && !window_gone()) web_view_->Reload();
                });
              }
              return S_OK;
            })
            .Get(),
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
  ComPtr<ICoreWebView2> web_view_;
  std::unique_ptr<MainWindow> window_;
  // The engine has not yet answered the creation of the environment or the web view.
  bool creating_ = false;
  bool missing_runtime_ = false;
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

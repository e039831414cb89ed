// The top-level window that holds the web view, built from the shell's window settings.
#pragma once

#include <windows.h>

#include <functional>

#include "platform/win/com_ptr.h"
#include "shell/builder.h"

namespace velkin::platform::win {

class MainWindow {
 public:
  // Called once, when the window has been destroyed (closed by the user or by us).
  using Closed = std::function<void()>;

  MainWindow(const shell::WindowSettings& settings, Closed closed);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Null when the window could not be created.
  HWND handle() const { return window_; }

  // Shows the window (maximized when the settings say so) and gives it the focus.
  void show();
  // From now on the web view fills the window, shows while the window is not minimized and
  // takes the keyboard focus whenever the window is activated.
  void attach(ComPtr<ICoreWebView2Controller> controller);
  // Hands the web view back (for closing); the window no longer touches it.
  ComPtr<ICoreWebView2Controller> detach();
  void destroy();

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  void place_on_monitor();
  void fit_web_view() const;
  void focus_web_view() const;

  const shell::WindowSettings settings_;
  Closed closed_;
  HWND window_ = nullptr;
  ComPtr<ICoreWebView2Controller> controller_;
};

// The web view's colour type from the shell's.
COREWEBVIEW2_COLOR to_webview_color(const shell::Rgba& colour);

}  // namespace velkin::platform::win

#include "platform/win/main_window.h"

#include <algorithm>
#include <utility>

#include "platform/win/wide_text.h"

namespace velkin::platform::win {
namespace {

constexpr wchar_t kClassName[] = L"VelkinFontsMainWindow";
// The executable's application icon (resources.rc).
constexpr int kAppIconId = 32512;
constexpr int kLogicalDpi = 96;
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;

HICON load_app_icon(int width_metric, int height_metric) {
  // The system's standard size, 32 x 32 where it reports none.
  int width = GetSystemMetrics(width_metric);
  int height = GetSystemMetrics(height_metric);
  if (width <= 0 || height <= 0) width = height = 32;
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconId),
                                       IMAGE_ICON, width, height, LR_DEFAULTCOLOR | LR_SHARED));
}

// The outer size of a window whose client area is `width` x `height` logical pixels.
SIZE outer_size(int width, int height, DWORD style, UINT dpi) {
  RECT rect{0, 0, MulDiv(width, static_cast<int>(dpi), kLogicalDpi),
            MulDiv(height, static_cast<int>(dpi), kLogicalDpi)};
  AdjustWindowRectExForDpi(&rect, style, FALSE, 0, dpi);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

COREWEBVIEW2_COLOR to_webview_color(const shell::Rgba& colour) {
  return COREWEBVIEW2_COLOR{colour.a, colour.r, colour.g, colour.b};
}

MainWindow::MainWindow(const shell::WindowSettings& settings, Closed closed)
    : settings_(settings), closed_(std::move(closed)) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  // The window's own background shows until the web view draws: paint it like the page so
  // that nothing white flashes before the first page. The class owns the brush from here on:
  // the system deletes it when the class is unregistered.
  const HBRUSH background =
      CreateSolidBrush(RGB(settings.background.r, settings.background.g, settings.background.b));
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.hIcon = load_app_icon(SM_CXICON, SM_CYICON);
  window_class.hIconSm = load_app_icon(SM_CXSMICON, SM_CYSMICON);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = background;
  window_class.lpszClassName = kClassName;
  if (RegisterClassExW(&window_class) == 0) DeleteObject(background);

  // Made hidden with the system's position, then sized for the monitor it landed on.
  const std::wstring title = widen(settings.title);
  window_ = CreateWindowExW(0, kClassName, title.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
  if (window_ != nullptr) place_on_monitor();
}

MainWindow::~MainWindow() {
  destroy();
  UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
}

// The restored size in logical pixels at the DPI of the window's monitor, kept inside that
// monitor's work area (taskbar excluded).
void MainWindow::place_on_monitor() {
  const HMONITOR monitor = MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return;
  const RECT work = info.rcWork;
  const SIZE wanted =
      outer_size(settings_.width, settings_.height, kStyle, GetDpiForWindow(window_));
  const LONG width = std::min(wanted.cx, work.right - work.left);
  const LONG height = std::min(wanted.cy, work.bottom - work.top);
  RECT placed{};
  GetWindowRect(window_, &placed);
  const LONG left = std::clamp(placed.left, work.left, work.right - width);
  const LONG top = std::clamp(placed.top, work.top, work.bottom - height);
  SetWindowPos(window_, nullptr, left, top, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void MainWindow::show() {
  ShowWindow(window_, settings_.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  UpdateWindow(window_);
  SetForegroundWindow(window_);
}

void MainWindow::attach(ComPtr<ICoreWebView2Controller> controller) {
  controller_ = std::move(controller);
  fit_web_view();
  controller_->put_IsVisible(IsIconic(window_) ? FALSE : TRUE);
  if (GetActiveWindow() == window_) focus_web_view();
}

ComPtr<ICoreWebView2Controller> MainWindow::detach() { return std::exchange(controller_, {}); }

// A windowed web view gets the keyboard focus only when it is moved there; the host window
// receives it on every activation.
void MainWindow::focus_web_view() const {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void MainWindow::destroy() {
  if (window_ != nullptr) DestroyWindow(window_);
}

void MainWindow::fit_web_view() const {
  if (!controller_ || window_ == nullptr) return;
  RECT bounds{};
  GetClientRect(window_, &bounds);
  controller_->put_Bounds(bounds);
}

LRESULT CALLBACK MainWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* self = static_cast<MainWindow*>(create->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return self->handle_message(message, wparam, lparam);
}

LRESULT MainWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      // The minimum is in logical pixels of the window's current monitor.
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      const SIZE least = outer_size(settings_.min_width, settings_.min_height,
                                    static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)),
                                    GetDpiForWindow(window_));
      limits->ptMinTrackSize = POINT{least.cx, least.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      // Per-monitor awareness: take the size the system proposes for the new monitor.
      const auto* proposed = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window_, nullptr, proposed->left, proposed->top,
                   proposed->right - proposed->left, proposed->bottom - proposed->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      // A minimized web view stops rendering; it comes back with the window.
      if (controller_) controller_->put_IsVisible(wparam == SIZE_MINIMIZED ? FALSE : TRUE);
      if (wparam != SIZE_MINIMIZED) fit_web_view();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE && HIWORD(wparam) == 0) focus_web_view();
      break;
    case WM_SETFOCUS:
      focus_web_view();
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      if (controller_) controller_->NotifyParentWindowPositionChanged();
      break;
    case WM_DESTROY: {
      if (auto controller = detach()) controller->Close();
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      window_ = nullptr;
      if (closed_) std::exchange(closed_, nullptr)();
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace velkin::platform::win

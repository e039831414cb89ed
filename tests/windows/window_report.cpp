// Test helper run under Wine beside the program: lists the visible top-level windows of the
// Wine session with the class and text of each of their child controls, one line each, as
// "window\t<title>" and "control\t<class>\t<text>" (line breaks in texts written as "\n").
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                      nullptr, nullptr);
  return out;
}

std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

std::string text_of(HWND window) {
  // WM_GETTEXT reaches controls of other processes too.
  const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(wcslen(text.c_str()));
  return escaped(utf8(text));
}

std::string class_of(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return utf8(name);
}

BOOL CALLBACK report_control(HWND control, LPARAM) {
  std::printf("control\t%s\t%s\n", class_of(control).c_str(), text_of(control).c_str());
  return TRUE;
}

BOOL CALLBACK report_window(HWND window, LPARAM) {
  if (!IsWindowVisible(window)) return TRUE;
  std::printf("window\t%s\n", text_of(window).c_str());
  EnumChildWindows(window, report_control, 0);
  return TRUE;
}

}  // namespace

int wmain() {
  EnumWindows(report_window, 0);
  return 0;
}

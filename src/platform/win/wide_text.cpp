/*
 * Converts between UTF-8 and UTF-16 in two passes: the first measures the output, the second fills
 * a string of exactly that size. It also formats system error codes as one-line UTF-8 text.
 */
#include "platform/win/wide_text.h"

#include <windows.h>

#include <cstdio>

namespace velkin::platform::win {

std::wstring widen(std::string_view utf8) {
  // Empty input returns at once, because the system call treats a zero length as invalid.
  if (utf8.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), text.data(), length,
                      nullptr, nullptr);
  return text;
}

std::string system_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length != 0 && buffer != nullptr) text = narrow(std::wstring_view(buffer, length));
  if (buffer != nullptr) LocalFree(buffer);
  // System messages usually end in "\r\n"; trailing breaks and spaces are trimmed to keep one
  // line.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) {
    char hex[32];
    // An unknown code such as 0x1234 gives "system error 0x00001234".
    std::snprintf(hex, sizeof hex, "system error 0x%08lX", code);
    text = hex;
  }
  return text;
}

}  // namespace velkin::platform::win

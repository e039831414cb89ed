// The task dialogs of a failed start: the missing WebView2 runtime, and every other failure.
// Both are shown outside the web view's handlers, once the message loop has ended.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace velkin::platform::win {

// Where the dialog's link leads.
inline constexpr std::wstring_view kWebViewRuntimeDownloadUrl =
    L"https://developer.microsoft.com/microsoft-edge/webview2/";

// Shows the modal "Error" dialog (error icon, one OK button) over `owner` (may be null) and
// returns when it is closed. Its link opens in the default browser.
void show_missing_runtime_dialog(HWND owner);

// Shows the modal "Velkin Fonts" dialog (error icon, one OK button) that says the program could
// not start, with `reason` below, and returns when it is closed: the program has no console.
void show_start_failure_dialog(const std::string& reason);

}  // namespace velkin::platform::win

// The task dialog shown when no WebView2 runtime is installed for this user.
#pragma once

#include <windows.h>

#include <string_view>

namespace velkin::platform::win {

// Where the dialog's link leads.
inline constexpr std::wstring_view kWebViewRuntimeDownloadUrl =
    L"https://developer.microsoft.com/microsoft-edge/webview2/";

// Shows the modal "Error" dialog (error icon, one OK button) over `owner` (may be null) and
// returns when it is closed. Its link opens in the default browser.
void show_missing_runtime_dialog(HWND owner);

}  // namespace velkin::platform::win

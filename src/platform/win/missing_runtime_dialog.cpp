/*
 * Shows the two task dialogs of a failed start. The missing-runtime dialog puts the download
 * address into its text as a hyperlink and opens it through the event callback. The start-failure
 * dialog shows the UTF-8 reason converted to UTF-16. Both block until closed.
 */
#include "platform/win/missing_runtime_dialog.h"

#include <commctrl.h>
#include <shellapi.h>

#include <string>

#include "platform/win/wide_text.h"

namespace velkin::platform::win {
namespace {

HRESULT CALLBACK on_dialog_event(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED) {
    // For TDN_HYPERLINK_CLICKED, lparam holds the HREF of the clicked link, and the shell opens it
    // with the default program for its scheme.
    ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(lparam), nullptr, nullptr,
                  SW_SHOWNORMAL);
  }
  // S_OK for every notification keeps the dialog's default handling, so OK still closes it.
  return S_OK;
}

}  // namespace

void show_missing_runtime_dialog(HWND owner) {
  const std::wstring url(kWebViewRuntimeDownloadUrl);
  const std::wstring content =
      L"Could not find the WebView2 Runtime.\n\n"
      L"Make sure it is installed or download it from <A HREF=\"" +
      url + L"\">" + url +
      L"</A>\n\n"
      L"You may have it installed on another user account, but it is not available for this one.";

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  // Without TDF_ENABLE_HYPERLINKS the <A> markup would show as plain text.
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_SIZE_TO_CONTENT;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszMainIcon = TD_ERROR_ICON;
  // content outlives the dialog because TaskDialogIndirect returns only once the dialog is closed.
  config.pszContent = content.c_str();
  config.pfCallback = on_dialog_event;
  TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

void show_start_failure_dialog(const std::string& reason) {
  const std::wstring content = widen(reason);
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.dwFlags = TDF_SIZE_TO_CONTENT;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Velkin Fonts";
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszMainInstruction = L"Velkin App konnte nicht gestartet werden";
  config.pszContent = content.c_str();
  TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

}  // namespace velkin::platform::win

// WebView2Loader.dll, which ships beside the executable, loaded at run time: without it (or
// without a WebView2 runtime) the program must still start far enough to say so.
#pragma once

#include <optional>
#include <string>

#include "platform/win/webview2_sdk.h"

namespace velkin::platform::win {

class WebViewLoader {
 public:
  // Loads the DLL from the executable's folder; error() tells why when it cannot. The DLL stays
  // loaded until the process ends: the engine's threads run its code after the last release.
  WebViewLoader();
  WebViewLoader(const WebViewLoader&) = delete;
  WebViewLoader& operator=(const WebViewLoader&) = delete;

  const std::optional<std::string>& error() const { return error_; }

  // The runtime's version; an empty text when no runtime is installed for this user, and the
  // failure when the look-up itself failed.
  HRESULT runtime_version(std::wstring& version) const;

  // Starts creating a web view environment whose user data lives in `user_data_folder`.
  HRESULT create_environment(
      const std::wstring& user_data_folder,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const;

 private:
  using CreateEnvironment =
      HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  using GetVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

  HMODULE module_ = nullptr;
  CreateEnvironment create_ = nullptr;
  GetVersion version_ = nullptr;
  std::optional<std::string> error_;
};

// True for the failure that means "no WebView2 runtime found".
bool is_missing_runtime(HRESULT result);

}  // namespace velkin::platform::win

#include "platform/win/webview_loader.h"

#include <objbase.h>

#include "platform/win/known_folders.h"
#include "platform/win/wide_text.h"

namespace velkin::platform::win {
namespace {

constexpr wchar_t kLoaderName[] = L"WebView2Loader.dll";

template <typename Function>
Function find(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

WebViewLoader::WebViewLoader() {
  // From the executable's folder only, never from the search path.
  const std::wstring path = executable_folder() + L"\\" + kLoaderName;
  module_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module_ == nullptr) {
    error_ = "cannot load " + narrow(path) + ": " + system_error_text(GetLastError());
    return;
  }
  create_ = find<CreateEnvironment>(module_, "CreateCoreWebView2EnvironmentWithOptions");
  version_ = find<GetVersion>(module_, "GetAvailableCoreWebView2BrowserVersionString");
  if (create_ == nullptr || version_ == nullptr) {
    error_ = narrow(path) + " lacks the functions of the WebView2 loader";
  }
}

WebViewLoader::~WebViewLoader() {
  if (module_ != nullptr) FreeLibrary(module_);
}

std::optional<std::wstring> WebViewLoader::runtime_version() const {
  if (version_ == nullptr) return std::nullopt;
  LPWSTR version = nullptr;
  const HRESULT result = version_(nullptr, &version);
  if (FAILED(result) || version == nullptr) return std::nullopt;
  std::wstring text(version);
  CoTaskMemFree(version);
  return text;
}

HRESULT WebViewLoader::create_environment(
    const std::wstring& user_data_folder,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const {
  if (create_ == nullptr) return E_NOTIMPL;
  return create_(nullptr, user_data_folder.c_str(), nullptr, done);
}

bool is_missing_runtime(HRESULT result) {
  return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

}  // namespace velkin::platform::win

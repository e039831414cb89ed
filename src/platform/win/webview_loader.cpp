/*
 * Loads the loader DLL by full path and resolves its two exports, recording an error text when
 * either step fails. The methods then return E_NOTIMPL instead of calling through a null pointer.
 * runtime_version turns the "not found" failure into success with an empty version, so callers can
 * tell a missing runtime from a failed look-up.
 */
#include "platform/win/webview_loader.h"

#include <objbase.h>

#include "platform/win/known_folders.h"
#include "platform/win/wide_text.h"

namespace velkin::platform::win {
namespace {

constexpr wchar_t kLoaderName[] = L"WebView2Loader.dll";

template <typename Function>
Function find(HMODULE module, const char* name) {
  // The cast goes through void* to turn the untyped FARPROC into the typed pointer; a missing
  // export stays null.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

WebViewLoader::WebViewLoader() {
  // From the executable's folder only; its own imports from that folder and the system's, never
  // from the current folder or PATH.
  const std::wstring path = executable_folder() + L"\\" + kLoaderName;
  // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR lets the DLL's own imports resolve from the folder it was
  // loaded from.
  module_ = LoadLibraryExW(path.c_str(), nullptr,
                           LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module_ == nullptr) {
    error_ = "cannot load " + narrow(path) + ": " + system_error_text(GetLastError());
    return;
  }
  create_ = find<CreateEnvironment>(module_, "CreateCoreWebView2EnvironmentWithOptions");
  version_ = find<GetVersion>(module_, "GetAvailableCoreWebView2BrowserVersionString");
  // The module stays loaded even then, but error_ reports it unusable.
  if (create_ == nullptr || version_ == nullptr) {
    error_ = narrow(path) + " lacks the functions of the WebView2 loader";
  }
}

HRESULT WebViewLoader::runtime_version(std::wstring& version) const {
  version.clear();
  if (version_ == nullptr) return E_NOTIMPL;
  LPWSTR found = nullptr;
  const HRESULT result = version_(nullptr, &found);
  // The version text is freed whatever the result, but kept only on success.
  if (found != nullptr) {
    if (SUCCEEDED(result)) version = found;
    CoTaskMemFree(found);
  }
  // ERROR_FILE_NOT_FOUND becomes S_OK with the version left empty.
  return is_missing_runtime(result) ? S_OK : result;
}

HRESULT WebViewLoader::create_environment(
    const std::wstring& user_data_folder,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const {
  if (create_ == nullptr) return E_NOTIMPL;
  // The result arrives later through done; only a failure to start is returned here.
  return create_(nullptr, user_data_folder.c_str(), nullptr, done);
}

bool is_missing_runtime(HRESULT result) {
  return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

}  // namespace velkin::platform::win

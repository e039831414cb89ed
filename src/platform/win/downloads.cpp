#include "platform/win/downloads.h"

#include <windows.h>

#include "platform/win/known_folders.h"

namespace velkin::platform::win {
namespace {

std::wstring last_element(const std::wstring& name) {
  const auto slash = name.find_last_of(L"\\/");
  std::wstring base = slash == std::wstring::npos ? name : name.substr(slash + 1);
  if (base.empty() || base == L"." || base == L"..") return L"download";
  return base;
}

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::wstring unused_download_path(const std::wstring& folder, const std::wstring& suggested,
                                  const std::function<bool(const std::wstring&)>& taken) {
  const std::wstring name = last_element(suggested);
  const bool ends_with_separator =
      !folder.empty() && (folder.back() == L'\\' || folder.back() == L'/');
  const std::wstring prefix = folder.empty() || ends_with_separator ? folder : folder + L"\\";
  if (!taken(prefix + name)) return prefix + name;
  // "Family – Velkin Fonts.zip" -> "Family – Velkin Fonts (1).zip"; a leading dot is no
  // extension.
  const auto dot = name.find_last_of(L'.');
  const bool has_extension = dot != std::wstring::npos && dot > 0;
  const std::wstring stem = has_extension ? name.substr(0, dot) : name;
  const std::wstring extension = has_extension ? name.substr(dot) : std::wstring();
  for (unsigned n = 1;; ++n) {
    std::wstring candidate = prefix + stem + L" (" + std::to_wstring(n) + L")" + extension;
    if (!taken(candidate)) return candidate;
  }
}

HRESULT save_downloads_without_overwriting(ICoreWebView2* web_view) {
  ComPtr<ICoreWebView2_4> downloads;
  HRESULT result = web_view->QueryInterface(IID_PPV_ARGS(&downloads));
  if (FAILED(result)) return result;
  auto choose = [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
    // The engine proposes its own folder and name; only the name is kept.
    LPWSTR proposed = nullptr;
    if (FAILED(args->get_ResultFilePath(&proposed)) || proposed == nullptr) return S_OK;
    const std::wstring suggested(proposed);
    CoTaskMemFree(proposed);
    const std::wstring path = unused_download_path(downloads_folder(), suggested, exists);
    args->put_ResultFilePath(path.c_str());
    return S_OK;
  };
  EventRegistrationToken token{};
  return downloads->add_DownloadStarting(
      make_handler<ICoreWebView2DownloadStartingEventHandler>(choose).Get(), &token);
}

}  // namespace velkin::platform::win

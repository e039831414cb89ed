#include "platform/win/downloads.h"

#include <windows.h>

#include <memory>
#include <set>
#include <string>

#include "platform/win/known_folders.h"
#include "platform/win/wide_text.h"
#include "shell/download_path.h"

namespace velkin::platform::win {
namespace {

bool exists(const std::string& path) {
  return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Paths handed out to downloads that have not ended: their files appear only at the end.
// Touched on the main thread only, where the engine raises its events.
using Reserved = std::set<std::string>;

// Frees `path` once its download has ended, whichever way.
void release_when_done(ICoreWebView2DownloadOperation* operation,
                       const std::shared_ptr<Reserved>& reserved, const std::string& path) {
  EventRegistrationToken token{};
  const HRESULT watched = operation->add_StateChanged(
      make_handler<ICoreWebView2StateChangedEventHandler>(
          [reserved, path](ICoreWebView2DownloadOperation* changed, IUnknown*) {
            COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
            if (SUCCEEDED(changed->get_State(&state)) &&
                state != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) {
              reserved->erase(path);
            }
            return S_OK;
          })
          .Get(),
      &token);
  // Without word of the end the path stays taken: a spare number is better than a lost file.
  (void)watched;
}

}  // namespace

HRESULT save_downloads_without_overwriting(ICoreWebView2* web_view) {
  ComPtr<ICoreWebView2_4> downloads;
  HRESULT result = web_view->QueryInterface(IID_PPV_ARGS(&downloads));
  if (FAILED(result)) return result;
  auto reserved = std::make_shared<Reserved>();
  auto choose = [reserved](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
    args->put_Handled(TRUE);  // no flyout
    // The engine proposes its own folder and name; only the name is kept.
    LPWSTR proposed = nullptr;
    if (FAILED(args->get_ResultFilePath(&proposed)) || proposed == nullptr) return S_OK;
    const std::string suggested = narrow(proposed);
    CoTaskMemFree(proposed);
    const std::string path = shell::unused_download_path(
        narrow(downloads_folder()), suggested, shell::kWindowsPaths,
        [&](const std::string& p) { return reserved->count(p) > 0 || exists(p); });
    if (FAILED(args->put_ResultFilePath(widen(path).c_str()))) return S_OK;
    reserved->insert(path);
    ComPtr<ICoreWebView2DownloadOperation> operation;
    if (SUCCEEDED(args->get_DownloadOperation(&operation)) && operation) {
      release_when_done(operation.Get(), reserved, path);
    }
    return S_OK;
  };
  EventRegistrationToken token{};
  return downloads->add_DownloadStarting(
      make_handler<ICoreWebView2DownloadStartingEventHandler>(choose).Get(), &token);
}

}  // namespace velkin::platform::win

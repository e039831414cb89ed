/*
 * Finds folders for the program: the executable's own, taken from its module path, and the user's
 * shell folders. Each shell look-up gives an empty text on failure rather than an error, while the
 * executable's folder falls back to ".".
 */
#include "platform/win/known_folders.h"

// <windows.h> must come before the other system headers.
// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
// clang-format on

namespace velkin::platform::win {
namespace {

std::wstring known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring folder;
  // The path is freed whether or not the call succeeds, and CoTaskMemFree accepts the null left by
  // a failure.
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path != nullptr) {
    folder = path;
  }
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

std::wstring executable_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A result equal to the buffer size means the path was cut short, so the buffer doubles (260,
    // 520, 1040) until the whole path fits.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::wstring local_app_data_folder() { return known_folder(FOLDERID_LocalAppData); }

std::wstring roaming_app_data_folder() { return known_folder(FOLDERID_RoamingAppData); }

std::wstring downloads_folder() {
  std::wstring folder = known_folder(FOLDERID_Downloads);
  // The profile look-up can also fail, so the result may still be empty.
  return folder.empty() ? known_folder(FOLDERID_Profile) : folder;
}

}  // namespace velkin::platform::win

// Where the pages' downloads are saved.
#pragma once

#include <functional>
#include <string>

#include "platform/win/com_ptr.h"

namespace velkin::platform::win {

// `folder`\`suggested` when that is free, else the first free "<stem> (n)<extension>" with
// n = 1, 2, ... . Only the last path element of `suggested` is used (either slash counts).
std::wstring unused_download_path(const std::wstring& folder, const std::wstring& suggested,
                                  const std::function<bool(const std::wstring&)>& taken);

// Saves the downloads of `web_view` into the user's Downloads folder under their suggested
// names, never over an existing file.
HRESULT save_downloads_without_overwriting(ICoreWebView2* web_view);

}  // namespace velkin::platform::win

// Where the pages' downloads are saved.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>

namespace velkin::platform::gtk {

// `directory`/`suggested` when that is free, else the first free "<stem> (n)<extension>" with
// n = 1, 2, ... . Only the last path element of `suggested` is used.
std::string unused_download_path(const std::string& directory, const std::string& suggested,
                                 const std::function<bool(const std::string&)>& taken);

// Saves the downloads of `session` into the user's download folder (the home folder where
// there is none) under their suggested names, never over an existing file: the library's own
// choice would overwrite a file of the same name without a word.
void save_downloads_without_overwriting(WebKitNetworkSession* session);

}  // namespace velkin::platform::gtk

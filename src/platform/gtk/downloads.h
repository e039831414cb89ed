// Where the pages' downloads are saved.
#pragma once

#include <webkit/webkit.h>

namespace velkin::platform::gtk {

// Saves the downloads of `session` into the user's download folder (the home folder where
// there is none) under their suggested names, never over an existing file: the library's own
// choice would overwrite a file of the same name without a word.
void save_downloads_without_overwriting(WebKitNetworkSession* session);

}  // namespace velkin::platform::gtk

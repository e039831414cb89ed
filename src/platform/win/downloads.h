// Where the pages' downloads are saved.
#pragma once

#include "platform/win/com_ptr.h"

namespace velkin::platform::win {

// Saves the downloads of `web_view` into the user's Downloads folder under their suggested
// names, never over an existing file nor over the path of a download still running: the engine
// overwrites whatever lies at the path it is given. The engine's own download flyout stays
// hidden, as the Linux program shows none.
HRESULT save_downloads_without_overwriting(ICoreWebView2* web_view);

}  // namespace velkin::platform::win

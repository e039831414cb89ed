// The process's own settings, made before anything else runs.
#include <windows.h>

#include "platform/platform.h"

namespace velkin::platform {

void prepare_process() {
  // Libraries loaded later by name come from the system folder, never from the current folder
  // or PATH; the WebView2 loader is loaded by its full path.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace velkin::platform

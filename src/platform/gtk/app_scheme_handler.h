// Serves the compiled-in pages to the web views of a context through the app scheme.
#pragma once

#include <webkit/webkit.h>

namespace velkin::assets {
class AssetTable;
}

namespace velkin::platform::gtk {

// Registers the app scheme on `context` and marks it secure and CORS-enabled, so its pages get
// a proper origin ("velkin://localhost") and may read one another with fetch. `table` must
// outlive the context.
void register_app_scheme(WebKitWebContext* context, const assets::AssetTable& table);

}  // namespace velkin::platform::gtk

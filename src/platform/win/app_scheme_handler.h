// Serves the compiled-in pages to a web view: every request to the app origin is answered from
// the asset table before it reaches the network.
#pragma once

#include "platform/win/com_ptr.h"

namespace velkin::assets {
class AssetTable;
}

namespace velkin::platform::win {

// Answers the requests of `web_view` under the app origin ("http://velkin.localhost", a
// secure context for the engine) from `table`, which must outlive the web view, as must
// `environment`.
HRESULT register_app_scheme(ICoreWebView2* web_view, ICoreWebView2Environment* environment,
                            const assets::AssetTable& table);

}  // namespace velkin::platform::win

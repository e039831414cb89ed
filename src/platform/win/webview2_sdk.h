// The WebView2 SDK's header as MinGW can use it: its interface ids made known to __uuidof (the
// SDK declares them in MSVC's way only; webview2_uuids.h is generated from WebView2.h).
#pragma once

// <windows.h> must come before the other system headers.
// clang-format off
#include <windows.h>
#include <WebView2.h>
// clang-format on

#include "webview2_uuids.h"

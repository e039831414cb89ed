/*
 * Answers the web view's requests to the app origin from the compiled-in asset table. A filter
 * limits the WebResourceRequested event to URLs under the origin. The handler passes each request
 * URL to assets::serve and wraps the status, headers and body it returns in a WebView2 response
 * backed by a memory stream. A request whose URL cannot be read gets no response from here.
 */
#include "platform/win/app_scheme_handler.h"

#include <shlwapi.h>

#include <string>

#include "assets/app_scheme.h"
#include "platform/win/wide_text.h"
#include "velkin/build_constants.h"

namespace velkin::platform::win {
namespace {

// Only 200 and 500 get a phrase; any other status goes out with an empty one.
const wchar_t* reason_phrase(int status) {
  return status == 200 ? L"OK" : status == 500 ? L"Internal Server Error" : L"";
}

// Joins the pairs with CRLF and no trailing break: Content-Type text/html and Cache-Control
// no-cache give "Content-Type: text/html\r\nCache-Control: no-cache".
std::wstring header_lines(const assets::SchemeResponse& served) {
  std::string lines;
  for (const auto& [name, value] : served.headers) {
    if (!lines.empty()) lines += "\r\n";
    lines += name + ": " + value;
  }
  return widen(lines);
}

}  // namespace

HRESULT register_app_scheme(ICoreWebView2* web_view, ICoreWebView2Environment* environment,
                            const assets::AssetTable& table) {
  const std::wstring filter = widen(build::kAppOrigin) + L"/*";
  HRESULT result = web_view->AddWebResourceRequestedFilter(filter.c_str(),
                                                           COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (FAILED(result)) return result;

  // Not counted: the handler lives inside the web view, which the environment outlives; a count
  // here would tie the environment to its own web view.
  auto answer = [environment, &table](ICoreWebView2*,
                                      ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(&request))) return S_OK;
    LPWSTR uri = nullptr;
    if (FAILED(request->get_Uri(&uri)) || uri == nullptr) return S_OK;
    const std::string url = narrow(uri);
    // The returned URI string is the caller's to free, so it is released once narrowed.
    CoTaskMemFree(uri);

    const assets::SchemeResponse served = assets::serve(table, url, build::kAppOrigin);
    ComPtr<IStream> body;
    // Attach takes over the reference that SHCreateMemStream returns without adding one.
    body.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(served.body.data()),
                                  static_cast<UINT>(served.body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const std::wstring headers = header_lines(served);
    // If no response can be made, the request is left without one. The handler still returns S_OK.
    if (SUCCEEDED(environment->CreateWebResourceResponse(
            body.Get(), served.status, reason_phrase(served.status), headers.c_str(), &response))) {
      args->put_Response(response.Get());
    }
    return S_OK;
  };
  EventRegistrationToken token{};
  // The token is not kept, so the handler stays registered for the web view's whole life.
  return web_view->add_WebResourceRequested(
      make_handler<ICoreWebView2WebResourceRequestedEventHandler>(answer).Get(), &token);
}

}  // namespace velkin::platform::win

/*
 * Answers every request of the app scheme from the compiled-in asset table. answer() gives the
 * request URI and the app origin to assets::serve, then turns the result into a WebKit response
 * carrying its status, content type and headers. register_app_scheme passes the table to WebKit as
 * the callback's user data and marks the scheme secure and CORS-enabled. WebKit keeps only a
 * pointer to the table, so the table must outlive the context.
 */
#include "platform/gtk/app_scheme_handler.h"

#include <string>

#include "assets/app_scheme.h"
#include "platform/gtk/gobject_ptr.h"
#include "velkin/build_constants.h"

namespace velkin::platform::gtk {
namespace {

void answer(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto& table = *static_cast<const assets::AssetTable*>(user_data);
  assets::SchemeResponse served =
      assets::serve(table, webkit_uri_scheme_request_get_uri(request), build::kAppOrigin);

  // g_bytes_new copies the body, so the stream does not depend on `served`, which is gone once
  // answer() returns; the stream holds its own reference, so the local one is dropped.
  GBytes* bytes = g_bytes_new(served.body.data(), served.body.size());
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), served.body.size()));
  webkit_uri_scheme_response_set_status(response.get(), served.status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), served.content_type.c_str());
  // The content type must be in the header map as well: fetch() reads it only from there.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Compared without regard to case, so a table header named "content-type" also counts, and no
  // second Content-Type is added below.
  bool has_content_type = false;
  for (const auto& [name, value] : served.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    has_content_type = has_content_type || g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0;
  }
  // Only added when the table gave no such header and the content type is non-empty; an empty one
  // would send a blank header.
  if (!has_content_type && !served.content_type.empty()) {
    soup_message_headers_append(headers, "Content-Type", served.content_type.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const assets::AssetTable& table) {
  const std::string scheme(build::kAppScheme);
  // The table is static data, so the callback needs no destroy notify.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer,
                                         const_cast<assets::AssetTable*>(&table), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure lets the scheme's pages use features limited to secure contexts; CORS-enabled lets
  // fetch between them pass.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace velkin::platform::gtk

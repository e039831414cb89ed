// The app scheme: answers a request URL of the pages from the compiled-in asset table.
// Platform-neutral; the platform layer only copies the answer into its own response object.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/asset_table.h"

namespace velkin::assets {

struct SchemeResponse {
  int status = 200;
  std::string content_type;
  // Every header line of the answer, Content-Type included.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The requested path of a URL: scheme and host dropped, query and fragment cut off, one
// trailing "/" and one leading "/" removed, percent-decoded (ill-formed UTF-8 becomes U+FFFD);
// "index.html" when nothing is left.
std::string request_path(std::string_view request_url);

// Serves one request: the asset for the path, else path + ".html", path + "/index.html" and the
// start page, in this order. Any URL gets an answer; status 500 only when even the start page
// is missing. Headers: Content-Type and Access-Control-Allow-Origin (never a content security
// policy).
SchemeResponse serve(const AssetTable& table, std::string_view request_url,
                     std::string_view app_origin) noexcept;

}  // namespace velkin::assets

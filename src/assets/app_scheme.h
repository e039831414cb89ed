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

// Serves one request. Never throws on a malformed URL: any URL gets an answer.
SchemeResponse serve(const AssetTable& table, std::string_view request_url,
                     std::string_view app_origin);

}  // namespace velkin::assets

// The origin of a document address, as the access list compares it.
#pragma once

#include <string>
#include <string_view>

namespace velkin::shell {

// "scheme://host[:port]" with scheme and host in lower case and the default port of http
// and https left out; "null" for an address without a host (about:, data:, blob:, file
// names without an authority) or one that cannot be read.
std::string origin_of(std::string_view url);

}  // namespace velkin::shell

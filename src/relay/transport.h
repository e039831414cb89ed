// The connection settings every HTTPS exchange of the program shares: HTTPS only, HTTP/1.1,
// TLS 1.2 or later, only the given root certificates, no proxy, a connect time-out.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <string>

namespace velkin::relay {

// Sets those options on `easy` (after a reset). `ca_pem` is used in place and must outlive the
// exchange.
CURLcode set_transport_options(CURL* easy, const std::string& ca_pem,
                               std::chrono::milliseconds connect_timeout);

}  // namespace velkin::relay

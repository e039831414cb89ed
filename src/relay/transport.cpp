#include "relay/transport.h"

namespace velkin::relay {

CURLcode set_transport_options(CURL* easy, const std::string& ca_pem,
                               std::chrono::milliseconds connect_timeout) {
  curl_blob roots{const_cast<char*>(ca_pem.data()), ca_pem.size(), CURL_BLOB_NOCOPY};
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // TLS 1.2 at least, and the highest the TLS backend offers: 1.3 where it can. Asking for 1.3
  // outright fails every call where the backend lacks it (Schannel before Windows 11).
  set(CURLOPT_SSLVERSION,
      static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // Only the compiled-in roots: never the system's file or folder.
  set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  // A TLS backend without CA folders (Schannel) reports the option as not built in: there is
  // then no folder to keep out.
  if (rc == CURLE_OK) {
    const CURLcode folder =
        curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    if (folder != CURLE_NOT_BUILT_IN) rc = folder;
  }
  // curl copies the blob's description; with NOCOPY the bytes stay where they are.
  set(CURLOPT_CAINFO_BLOB, &roots);
  set(CURLOPT_PROXY, "");
  set(CURLOPT_NOPROXY, "*");
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
  return rc;
}

}  // namespace velkin::relay

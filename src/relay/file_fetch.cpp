/*
 * Downloads one file over HTTPS into a string and refuses any body larger than a set limit. One
 * easy handle, freed by EasyDeleter, first gets the shared transport settings and then the
 * redirect, user-agent and size options. Its write callback appends into a Body, which records
 * when the limit would be passed. After the transfer the outcome is sorted in a fixed order: too
 * large, then a transfer failure with curl's text, then any status but 200, and only then the
 * bytes.
 */
#include "relay/file_fetch.h"

#include <curl/curl.h>

#include <array>
#include <memory>

#include "relay/transport.h"
#include "velkin/build_constants.h"

namespace velkin::relay {

namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// Collects the body for the write callback; `limit` comes from the options and `too_large` tells
// the caller why the transfer stopped.
struct Body {
  std::string bytes;
  std::size_t limit = 0;
  bool too_large = false;

  static std::size_t on_data(char* data, std::size_t size, std::size_t count, void* self) {
    auto& body = *static_cast<Body*>(self);
    const std::size_t n = size * count;
    // Example: with limit 10, 8 bytes kept and a 3-byte chunk, 11 > 10, so nothing of the chunk is
    // kept. With limit 0, every non-empty chunk is refused.
    if (body.bytes.size() + n > body.limit) {
      body.too_large = true;
      return 0;  // ends the transfer
    }
    body.bytes.append(data, n);
    return n;
  }
};

}  // namespace

std::variant<std::string, FileFetchFailure> fetch_file(const std::string& url,
                                                       const FileFetchOptions& options) {
  // A function-local static runs curl_global_init once, even when calls come from several threads,
  // and before the first handle is made.
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
  using Kind = FileFetchFailure::Kind;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return FileFetchFailure{Kind::kTransfer, 0, curl_easy_strerror(CURLE_FAILED_INIT)};
  std::array<char, CURL_ERROR_SIZE> error{};
  Body body;
  body.limit = options.size_limit;
  const std::string user_agent = "VelkinFonts/" + std::string(build::kVersion);

  CURLcode rc = set_transport_options(easy.get(), options.ca_pem, options.connect_timeout);
  // Once an option fails, later ones are skipped and rc keeps that first failure code.
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy.get(), option, value);
  };
  set(CURLOPT_ERRORBUFFER, error.data());
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 4L);
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_USERAGENT, user_agent.c_str());
  set(CURLOPT_BUFFERSIZE, 256L * 1024L);
  set(CURLOPT_WRITEFUNCTION, &Body::on_data);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&body));
  // A server that announces more than the limit is refused before any byte is kept.
  set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.size_limit));
  if (rc == CURLE_OK) rc = curl_easy_perform(easy.get());

  // Read even after a failed transfer, so a failure can still carry the status; it stays 0 when no
  // answer arrived.
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  // Checked before rc because the callback's refusal surfaces as CURLE_WRITE_ERROR, which would
  // otherwise be reported as a transfer failure.
  if (body.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    return FileFetchFailure{Kind::kTooLarge, status, {}};
  }
  if (rc != CURLE_OK) {
    std::string detail = curl_easy_strerror(rc);
    if (error[0] != '\0') detail.append(": ").append(error.data());
    return FileFetchFailure{Kind::kTransfer, status, std::move(detail)};
  }
  // Redirects have already been followed, so this is the final status; 204 or 206 count as
  // failures too.
  if (status != 200) return FileFetchFailure{Kind::kStatus, status, {}};
  return std::move(body.bytes);
}

}  // namespace velkin::relay

// gh_fetch: relays one request of a page to the site backend over HTTPS and gives the whole
// answer back as the reply JSON text {"status":…,"headers":{…},"body":"<Base64>"}.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velkin::relay {

// The relay's own refusal; every other failure text comes from the HTTP client.
inline constexpr std::string_view kNotAllowed = "nicht erlaubt";
// Bodies are cut here (decoded bytes), without any sign of the cut: on purpose, the reply keeps
// the one form the pages read.
inline constexpr std::size_t kBodyLimit = 67108864;
// At most this many redirects are followed in one call. A redirect may lead to any host: the
// allow check guards what a page may ask for, not where the backend sends it, and applies to
// the first URL only.
inline constexpr int kMaxRedirects = 4;

struct RelayRequest {
  std::string url;
  std::string method;
  std::optional<std::string> body;  // nothing: no body and no Content-Length
  std::vector<std::pair<std::string, std::string>> headers;
};

struct RelayError {
  std::string text;
};

// Reply JSON text on success, a one-line text on failure.
using RelayResult = std::variant<std::string, RelayError>;

struct RelayOptions {
  // https origin without a trailing "/"; only URLs under base_url + "/" are relayed.
  std::string base_url;
  // PEM root certificates; the only ones trusted.
  std::string ca_pem;
  // Connecting is the only step with a time-out: reading and writing have none, and a call has
  // no overall deadline, on purpose (a slow answer is waited for; closing the window ends it).
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  std::size_t body_limit = kBodyLimit;
};

// Byte-exact test that `url` begins with base_url + "/". Nothing is parsed or normalised.
bool allowed(std::string_view url, std::string_view base_url);

// The production settings: the build-time backend and the compiled-in root certificates.
RelayOptions production_options();

// Stateless between calls: fetch() may run on any number of threads at once.
class Relay {
 public:
  explicit Relay(RelayOptions options);

  bool allowed(std::string_view url) const { return relay::allowed(url, options_.base_url); }

  // The blocking exchange; run it off the main thread. Refuses with kNotAllowed before any
  // network traffic when the URL is not under the backend.
  RelayResult fetch(const RelayRequest& request) const;

  const RelayOptions& options() const { return options_; }

 private:
  RelayOptions options_;
};

}  // namespace velkin::relay

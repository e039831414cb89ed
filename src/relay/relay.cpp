/*
 * Relays one page request to the backend and returns the reply text built by ReplyBuilder. fetch
 * first checks the URL prefix, the method and the header names and values. It then drives one curl
 * easy handle through a loop of hops, resetting and configuring it for each one, with curl's own
 * redirect following turned off. Each hop gets a fresh Answer, whose builder is fed by curl's
 * header and write callbacks and decides whether to keep the body, follow or stop. Every failure
 * becomes a one-line RelayError.
 */
#include "relay/relay.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>

#include "relay/http_text.h"
#include "relay/reply_builder.h"
#include "relay/transport.h"
#include "velkin/build_constants.h"

namespace velkin::embedded {
// The PEM roots that production_options puts into RelayOptions.
extern const std::string_view kRelayRootCertificates;
}

namespace velkin::relay {

namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// Line breaks become spaces and the ends are trimmed, so "a\r\nb" becomes "a  b" and an error
// stays on one line.
RelayError failure(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return {std::string(trim(text))};
}

RelayError curl_failure(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail != nullptr && *detail != '\0') text.append(": ").append(detail);
  return failure(std::move(text));
}

void global_init_once() {
  // libcurl wants its global set-up done once before any handle exists.
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

// What one request of a call's redirect chain sends.
struct Hop {
  // `body` points into the caller's RelayRequest, so a Hop may not outlive it; after a redirect it
  // is set to null.
  std::string url;
  std::string method;
  const std::string* body = nullptr;  // null: no body at all
  std::vector<std::pair<std::string, std::string>> headers;
};

// Hands curl's head lines and body bytes of one hop to a reply builder. The status and the
// announced length come from curl's own reading of the head.
class Answer {
 public:
  Answer(CURL* easy, const Hop& hop, int followed, std::size_t limit)
      : easy_(easy), builder_(hop.method, followed, limit) {}

  // Returning anything but size*count makes curl stop with a write error; that is how a false from
  // the builder ends the transfer.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Answer*>(self)->header_line({data, size * count}) ? size * count : 0;
  }
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Answer*>(self)->builder_.body_bytes({data, size * count}) ? size * count : 0;
  }

  ReplyBuilder& builder() { return builder_; }

 private:
  // Only the blank line that ends a head reaches the getinfo calls, when curl has already read
  // that head's status and length; `announced` stays -1 when no length is known.
  bool header_line(std::string_view line) {
    if (!builder_.head_line(line)) return true;
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t announced = -1;
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    return builder_.end_head(status, static_cast<long long>(announced));
  }

  CURL* easy_;
  ReplyBuilder builder_;
};

// Header lines as curl takes them, with the defaults a page line replaces.
HeaderList header_list(const Hop& hop) {
  curl_slist* list = nullptr;
  auto has = [&](std::string_view name) {
    return std::any_of(hop.headers.begin(), hop.headers.end(),
                       [&](const auto& h) { return iequals(h.first, name); });
  };
  auto add = [&](const std::string& line) {
    // If an append fails, the list built so far is kept and that line is left out.
    if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
  };
  for (const auto& [name, value] : hop.headers) {
    // curl takes "Name:" with nothing but blanks after it as "drop this line"; "Name;" is its
    // way to send a line with an empty value.
    add(trim(value).empty() ? name + ";" : name + ": " + value);
  }
  // gzip is asked for only when the page set neither an encoding nor a range; curl's own decoding
  // is off, so the builder inflates the body.
  if (!has("accept-encoding") && !has("range")) add("Accept-Encoding: gzip");
  // Lines curl would add of its own accord.
  if (!has("expect")) add("Expect:");
  if (hop.body != nullptr && !has("content-type")) add("Content-Type:");
  return HeaderList(list);
}

std::optional<RelayError> configure(CURL* easy, const Hop& hop, const curl_slist* headers,
                                    Answer& answer, char* error_buffer, const RelayOptions& options,
                                    const std::string& user_agent) {
  // The reset clears every option of the previous hop, callbacks included, and the buffer is
  // emptied so that old error text is not reported.
  curl_easy_reset(easy);
  error_buffer[0] = '\0';
  CURLcode rc = set_transport_options(easy, options.ca_pem, options.connect_timeout);
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_URL, hop.url.c_str());
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  set(CURLOPT_BUFFERSIZE, 256L * 1024L);
  set(CURLOPT_USERAGENT, user_agent.c_str());
  // With NOBODY, curl does not wait for a body after the head of a HEAD answer.
  if (hop.method == "HEAD") set(CURLOPT_NOBODY, 1L);
  // The size is set before the data, so the body may hold zero bytes and is not measured as a C
  // string; curl reads it from the request during perform.
  if (hop.body != nullptr) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
    set(CURLOPT_POSTFIELDS, hop.body->data());
  }
  set(CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  set(CURLOPT_HTTPHEADER, headers);
  set(CURLOPT_HEADERFUNCTION, &Answer::on_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&answer));
  set(CURLOPT_WRITEFUNCTION, &Answer::on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&answer));
  if (rc != CURLE_OK) return curl_failure(rc, error_buffer);
  return std::nullopt;
}

// The reference is set on a handle that already holds the base, so curl resolves it against the
// base: "../c" after the path "/a/b" gives "/c" on the same host, and an absolute location
// replaces the base entirely.
std::variant<std::string, RelayError> resolve(const std::string& base, const std::string& ref) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return RelayError{curl_url_strerror(CURLUE_OUT_OF_MEMORY)};
  CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0);
  if (rc == CURLUE_OK) rc = curl_url_set(url.get(), CURLUPART_URL, ref.c_str(), 0);
  char* text = nullptr;
  if (rc == CURLUE_OK) rc = curl_url_get(url.get(), CURLUPART_URL, &text, 0);
  std::unique_ptr<char, CurlStringDeleter> owned(text);
  if (rc != CURLUE_OK) {
    return failure(std::string("Invalid redirect location: ") + curl_url_strerror(rc));
  }
  return std::string(text);
}

}  // namespace

// With base B, "B/fonts" passes, while "B" alone and "Bx/fonts" fail, because the byte after the
// prefix must be '/'.
bool allowed(std::string_view url, std::string_view base_url) {
  return url.size() > base_url.size() && url.substr(0, base_url.size()) == base_url &&
         url[base_url.size()] == '/';
}

RelayOptions production_options() {
  return RelayOptions{std::string(build::kBackendBaseUrl),
                      std::string(embedded::kRelayRootCertificates)};
}

// Global set-up happens here, before fetch can make any handle.
Relay::Relay(RelayOptions options) : options_(std::move(options)) { global_init_once(); }

RelayResult Relay::fetch(const RelayRequest& request) const {
  // Both refusals happen before any handle exists, so a refused request causes no network traffic.
  if (!allowed(request.url)) return RelayError{std::string(kNotAllowed)};
  if (!is_token(request.method)) return RelayError{"invalid HTTP method"};

  Hop hop{request.url, request.method, request.body ? &*request.body : nullptr, {}};
  hop.headers.reserve(request.headers.size());
  for (const auto& [name, value] : request.headers) {
    // Host and Content-Length are dropped without an error; curl writes them from the URL and the
    // body.
    if (iequals(name, "host") || iequals(name, "content-length")) continue;
    if (!is_token(name)) return RelayError{"invalid HTTP header name"};
    if (!is_field_value(value)) return RelayError{"invalid HTTP header value"};
    hop.headers.emplace_back(name, value);
  }

  // One handle per call: no connection, cookie or cache outlives the call.
  EasyHandle easy(curl_easy_init());
  if (!easy) return curl_failure(CURLE_FAILED_INIT, nullptr);
  const std::string user_agent = "VelkinFonts/" + std::string(build::kVersion);
  std::array<char, CURL_ERROR_SIZE> error_buffer{};

  // `followed` counts the redirects taken so far; when it reaches kMaxRedirects, the builder turns
  // any further 3xx answer into kTooManyRedirects.
  for (int followed = 0;; ++followed) {
    // Answer and the header list are rebuilt for each hop and live until the end of the iteration,
    // past curl_easy_perform.
    Answer answer(easy.get(), hop, followed, options_.body_limit);
    const HeaderList headers = header_list(hop);
    if (auto error = configure(easy.get(), hop, headers.get(), answer, error_buffer.data(),
                               options_, user_agent)) {
      return *error;
    }
    const CURLcode rc = curl_easy_perform(easy.get());
    ReplyBuilder& reply = answer.builder();

    // The builder's verdict is checked before rc, since stopping to follow a redirect shows up in
    // curl as a write error.
    if (reply.next() == ReplyBuilder::Next::kTooManyRedirects) {
      return failure(std::string(curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)) + ": Maximum (" +
                     std::to_string(kMaxRedirects) + ") redirects followed");
    }
    if (reply.next() == ReplyBuilder::Next::kFollow) {
      auto target = resolve(hop.url, reply.location());
      if (auto* error = std::get_if<RelayError>(&target)) return *error;
      hop.url = std::move(std::get<std::string>(target));
      const long status = reply.status();
      // 301, 302 and 303 turn other methods into GET; the builder follows 307 and 308 only for
      // safe methods, so those keep their method.
      if ((status == 301 || status == 302 || status == 303) && hop.method != "GET" &&
          hop.method != "HEAD") {
        hop.method = "GET";
      }
      // The body is dropped on every redirect, whatever the status.
      hop.body = nullptr;
      // Cookie and Authorization are removed because the next hop may be on another host.
      std::erase_if(hop.headers, [](const auto& h) {
        return iequals(h.first, "cookie") || iequals(h.first, "authorization");
      });
      continue;
    }
    if (!reply.read_error().empty()) return failure(reply.read_error());
    // A write error that the body cap caused is not a failure: the capped reply is returned.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && reply.capped())) {
      return curl_failure(rc, error_buffer.data());
    }
    // The transfer ended without a complete final head.
    if (!reply.head_done()) return curl_failure(CURLE_WEIRD_SERVER_REPLY, nullptr);
    // A capped gzip body stops mid-stream by design, so only an uncapped one counts as cut short.
    if (reply.truncated_gzip() && !reply.capped()) {
      return failure("error decoding response body: unexpected end of file");
    }
    return reply.take_reply();
  }
}

}  // namespace velkin::relay

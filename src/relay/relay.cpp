#include "relay/relay.h"

#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "relay/base64.h"
#include "velkin/build_constants.h"

namespace velkin::embedded {
extern const std::string_view kRelayRootCertificates;
}

namespace velkin::relay {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

bool is_tchar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_tchar(c); });
}

// Printable ASCII and tab only.
bool is_field_value(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u <= 0x7e);
  });
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

bool is_safe_method(std::string_view m) {
  return m == "GET" || m == "HEAD" || m == "OPTIONS" || m == "TRACE";
}

// Reply texts run to tens of megabytes; faulting them in 4 KiB pages costs more than the TLS
// decryption of the body. Large pages, where the system offers them on request, cut that.
void advise_large_pages(std::string& text) {
#ifdef __linux__
  constexpr std::uintptr_t kHuge = 2u << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
  const std::uintptr_t end = begin + text.capacity();
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = end & ~(kHuge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)text;
#endif
}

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
  std::string url;
  std::string method;
  const std::string* body = nullptr;  // null: no body at all
  std::vector<std::pair<std::string, std::string>> headers;
};

enum class Next { kBody, kFollow, kTooManyRedirects };

// Receives the answer of one hop. The reply JSON text is written while the body arrives: the
// head goes in once the header block is complete, then the body as Base64, so the body itself
// is never held a second time.
class Answer {
 public:
  Answer(CURL* easy, const Hop& hop, int followed, std::size_t limit)
      : easy_(easy), hop_(hop), followed_(followed), limit_(limit) {}
  ~Answer() {
    if (inflating_) inflateEnd(&zs_);
  }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Answer*>(self)->header_line({data, size * count}) ? size * count : 0;
  }
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Answer*>(self)->body_bytes({data, size * count}) ? size * count : 0;
  }

  Next next() const { return next_; }
  long status() const { return status_; }
  const std::string& location() const { return location_; }
  bool head_done() const { return head_done_; }
  bool capped() const { return capped_; }
  const std::string& read_error() const { return read_error_; }
  // A gzip body whose stream stopped before its end.
  bool truncated_gzip() const { return inflating_ && zs_.total_in > 0 && !stream_end_; }

  std::string take_reply() {
    base64_.finish(reply_);
    reply_.append("\"}");
    return std::move(reply_);
  }

 private:
  bool header_line(std::string_view line) {
    if (head_done_) return true;  // trailers of a chunked body are not part of the answer
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
      lines_.clear();
      return true;
    }
    if (line.empty()) {
      long status = 0;
      curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
      if (status >= 100 && status < 200) {  // an interim answer; the real one follows
        lines_.clear();
        return true;
      }
      return finish_head(status);
    }
    if (line.front() == ' ' || line.front() == '\t') return true;  // obsolete line folding
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    lines_.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
    return true;
  }

  const std::string* first_line(std::string_view name) const {
    for (const auto& [n, v] : lines_) {
      if (iequals(n, name)) return &v;
    }
    return nullptr;
  }

  // Returns false to stop the transfer: for a redirect to follow, or one too many.
  bool finish_head(long status) {
    head_done_ = true;
    status_ = status;

    if (followed_ >= kMaxRedirects && status >= 300 && status <= 398) {
      next_ = Next::kTooManyRedirects;
      return false;
    }
    if (const std::string* location = first_line("location")) {
      const bool follow = status == 301 || status == 302 || status == 303 ||
                          ((status == 307 || status == 308) && is_safe_method(hop_.method));
      if (follow) {
        next_ = Next::kFollow;
        location_ = std::string(trim(*location));
        return false;
      }
    }

    bool gzip = false;
    for (const auto& [name, value] : lines_) {
      const std::string_view v = trim(value);
      if (iequals(name, "content-encoding") && (v == "gzip" || v == "x-gzip")) gzip = true;
    }
    if (gzip) {
      if (inflateInit2(&zs_, 16 + MAX_WBITS) != Z_OK) {
        read_error_ = "error decoding response body: cannot start the gzip decoder";
        return false;
      }
      inflating_ = true;
      scratch_ = std::make_unique<unsigned char[]>(kScratchSize);
    }

    write_head(gzip);

    // Room for the whole Base64 text when the length is announced; otherwise it grows.
    curl_off_t announced = -1;
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (!gzip && announced > 0 && hop_.method != "HEAD") {
      const auto expected = std::min(static_cast<std::size_t>(announced), limit_);
      reply_.reserve(reply_.size() + base64_length(expected) + 2);
      advise_large_pages(reply_);
    }
    return true;
  }

  void write_head(bool gzip) {
    reply_.append("{\"status\":").append(std::to_string(status_)).append(",\"headers\":{");
    std::vector<std::string> seen;
    bool first = true;
    for (const auto& [name, raw_value] : lines_) {
      if (!is_token(name)) continue;
      if (gzip && (iequals(name, "content-encoding") || iequals(name, "content-length"))) continue;
      std::string lower(name);
      std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
      if (std::find(seen.begin(), seen.end(), lower) != seen.end()) continue;
      seen.push_back(lower);
      // Only the first line of a name counts; a value that is not plain text counts as none.
      const std::string_view value = trim(raw_value);
      if (!is_field_value(value)) continue;
      if (!first) reply_.push_back(',');
      first = false;
      reply_.append("\"").append(lower).append("\":\"");
      for (char c : value) {
        if (c == '"' || c == '\\') {
          reply_.push_back('\\');
          reply_.push_back(c);
        } else if (c == '\t') {
          reply_.append("\\t");
        } else {
          reply_.push_back(c);
        }
      }
      reply_.push_back('"');
    }
    reply_.append("},\"body\":\"");
  }

  bool body_bytes(std::string_view data) {
    if (!head_done_ || next_ != Next::kBody) return false;
    if (!inflating_) {
      const std::size_t take = std::min(data.size(), limit_ - decoded_);
      emit(data.substr(0, take));
      if (take < data.size()) {
        capped_ = true;  // the rest is neither read nor reported
        return false;
      }
      return true;
    }
    if (stream_end_) return true;  // bytes after the gzip stream are ignored
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs_.avail_in = static_cast<uInt>(data.size());
    while (zs_.avail_in > 0 && !stream_end_) {
      const std::size_t room = std::min(kScratchSize, limit_ - decoded_);
      if (room == 0) {
        capped_ = true;
        return false;
      }
      zs_.next_out = scratch_.get();
      zs_.avail_out = static_cast<uInt>(room);
      const uInt before_in = zs_.avail_in;
      const int rc = inflate(&zs_, Z_NO_FLUSH);
      const std::size_t produced = room - zs_.avail_out;
      emit({reinterpret_cast<const char*>(scratch_.get()), produced});
      if (rc == Z_STREAM_END) {
        stream_end_ = true;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        read_error_ = std::string("error decoding response body: ") +
                      (zs_.msg != nullptr ? zs_.msg : "invalid gzip data");
        return false;
      } else if (produced == 0 && zs_.avail_in == before_in) {
        break;
      }
    }
    return true;
  }

  void emit(std::string_view bytes) {
    if (bytes.empty()) return;
    const std::size_t needed = reply_.size() + base64_length(bytes.size() + 2) + 2;
    if (needed > reply_.capacity()) {
      // Small answers grow by doubling. Past a few megabytes the text takes room for the largest
      // body at once: untouched room costs no memory, while every doubling copies the text.
      const std::size_t most = reply_.size() + base64_length(limit_ - decoded_ + 2) + 2;
      const std::size_t doubled = std::max(needed, reply_.capacity() * 2);
      reply_.reserve(std::min(doubled > kDoublingLimit ? std::max(doubled, most) : doubled, most));
      advise_large_pages(reply_);
    }
    base64_.append(reply_, bytes);
    decoded_ += bytes.size();
  }

  static constexpr std::size_t kScratchSize = 256 * 1024;
  static constexpr std::size_t kDoublingLimit = 4u << 20;

  CURL* easy_;
  const Hop& hop_;
  const int followed_;
  const std::size_t limit_;

  std::vector<std::pair<std::string, std::string>> lines_;
  bool head_done_ = false;
  long status_ = 0;
  Next next_ = Next::kBody;
  std::string location_;

  std::string reply_;
  Base64Writer base64_;
  std::size_t decoded_ = 0;
  bool capped_ = false;
  std::string read_error_;

  z_stream zs_{};
  bool inflating_ = false;
  bool stream_end_ = false;
  std::unique_ptr<unsigned char[]> scratch_;
};

// Header lines as curl takes them, with the defaults a page line replaces.
HeaderList header_list(const Hop& hop) {
  curl_slist* list = nullptr;
  auto has = [&](std::string_view name) {
    return std::any_of(hop.headers.begin(), hop.headers.end(),
                       [&](const auto& h) { return iequals(h.first, name); });
  };
  auto add = [&](const std::string& line) {
    if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
  };
  for (const auto& [name, value] : hop.headers) {
    // curl takes "Name:" with nothing but blanks after it as "drop this line"; "Name;" is its
    // way to send a line with an empty value.
    add(trim(value).empty() ? name + ";" : name + ": " + value);
  }
  if (!has("accept-encoding") && !has("range")) add("Accept-Encoding: gzip");
  // Lines curl would add of its own accord.
  if (!has("expect")) add("Expect:");
  if (hop.body != nullptr && !has("content-type")) add("Content-Type:");
  return HeaderList(list);
}

std::optional<RelayError> configure(CURL* easy, const Hop& hop, const curl_slist* headers,
                                    Answer& answer, char* error_buffer, const RelayOptions& options,
                                    const std::string& user_agent) {
  curl_easy_reset(easy);
  error_buffer[0] = '\0';
  curl_blob roots{const_cast<char*>(options.ca_pem.data()), options.ca_pem.size(),
                  CURL_BLOB_NOCOPY};
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_URL, hop.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_SSLVERSION,
      static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // Only the compiled-in roots: never the system's file or folder.
  set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  set(CURLOPT_CAINFO_BLOB, &roots);
  set(CURLOPT_PROXY, "");
  set(CURLOPT_NOPROXY, "*");
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  set(CURLOPT_BUFFERSIZE, 256L * 1024L);
  set(CURLOPT_USERAGENT, user_agent.c_str());
  if (hop.method == "HEAD") set(CURLOPT_NOBODY, 1L);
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

bool allowed(std::string_view url, std::string_view base_url) {
  return url.size() > base_url.size() && url.substr(0, base_url.size()) == base_url &&
         url[base_url.size()] == '/';
}

RelayOptions production_options() {
  return RelayOptions{std::string(build::kBackendBaseUrl),
                      std::string(embedded::kRelayRootCertificates)};
}

Relay::Relay(RelayOptions options) : options_(std::move(options)) { global_init_once(); }

RelayResult Relay::fetch(const RelayRequest& request) const {
  if (!allowed(request.url)) return RelayError{std::string(kNotAllowed)};
  if (!is_token(request.method)) return RelayError{"invalid HTTP method"};

  Hop hop{request.url, request.method, request.body ? &*request.body : nullptr, {}};
  hop.headers.reserve(request.headers.size());
  for (const auto& [name, value] : request.headers) {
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

  for (int followed = 0;; ++followed) {
    Answer answer(easy.get(), hop, followed, options_.body_limit);
    const HeaderList headers = header_list(hop);
    if (auto error = configure(easy.get(), hop, headers.get(), answer, error_buffer.data(),
                               options_, user_agent)) {
      return *error;
    }
    const CURLcode rc = curl_easy_perform(easy.get());

    if (answer.next() == Next::kTooManyRedirects) {
      return failure(std::string(curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)) + ": Maximum (" +
                     std::to_string(kMaxRedirects) + ") redirects followed");
    }
    if (answer.next() == Next::kFollow) {
      auto target = resolve(hop.url, answer.location());
      if (auto* error = std::get_if<RelayError>(&target)) return *error;
      hop.url = std::move(std::get<std::string>(target));
      const long status = answer.status();
      if ((status == 301 || status == 302 || status == 303) && hop.method != "GET" &&
          hop.method != "HEAD") {
        hop.method = "GET";
      }
      hop.body = nullptr;
      std::erase_if(hop.headers, [](const auto& h) {
        return iequals(h.first, "cookie") || iequals(h.first, "authorization");
      });
      continue;
    }
    if (!answer.read_error().empty()) return failure(answer.read_error());
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && answer.capped())) {
      return curl_failure(rc, error_buffer.data());
    }
    if (!answer.head_done()) return curl_failure(CURLE_WEIRD_SERVER_REPLY, nullptr);
    if (answer.truncated_gzip() && !answer.capped()) {
      return failure("error decoding response body: unexpected end of file");
    }
    return answer.take_reply();
  }
}

}  // namespace velkin::relay

#include "relay/reply_builder.h"

#include <algorithm>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "relay/http_text.h"
#include "relay/relay.h"

namespace velkin::relay {

namespace {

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

}  // namespace

ReplyBuilder::ReplyBuilder(std::string method, int followed, std::size_t limit)
    : method_(std::move(method)), followed_(followed), limit_(limit) {}

ReplyBuilder::~ReplyBuilder() {
  if (inflating_) inflateEnd(&zs_);
}

bool ReplyBuilder::head_line(std::string_view line) {
  if (head_done_) return false;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    lines_.clear();
    return false;
  }
  if (line.empty()) return true;
  if (line.front() == ' ' || line.front() == '\t') return false;  // obsolete line folding
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  lines_.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
  return false;
}

const std::string* ReplyBuilder::first_line(std::string_view name) const {
  for (const auto& [n, v] : lines_) {
    if (iequals(n, name)) return &v;
  }
  return nullptr;
}

bool ReplyBuilder::end_head(long status, long long announced_length) {
  if (status >= 100 && status < 200) {  // an interim answer; the real one follows
    lines_.clear();
    return true;
  }
  head_done_ = true;
  status_ = status;

  if (followed_ >= kMaxRedirects && status >= 300 && status <= 398) {
    next_ = Next::kTooManyRedirects;
    return false;
  }
  if (const std::string* location = first_line("location")) {
    const bool follow = status == 301 || status == 302 || status == 303 ||
                        ((status == 307 || status == 308) && is_safe_method(method_));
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
  if (!gzip && announced_length > 0 && method_ != "HEAD") {
    const auto expected = std::min(static_cast<std::size_t>(announced_length), limit_);
    reply_.reserve(reply_.size() + base64_length(expected) + 2);
    advise_large_pages(reply_);
  }
  return true;
}

void ReplyBuilder::write_head(bool gzip) {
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

bool ReplyBuilder::body_bytes(std::string_view data) {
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
  // Room used up with the stream still going: the body is at its limit even if this was the
  // last input, and what the decoder still holds is not reported.
  if (!stream_end_ && decoded_ == limit_) {
    capped_ = true;
    return false;
  }
  return true;
}

void ReplyBuilder::emit(std::string_view bytes) {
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

std::string ReplyBuilder::take_reply() {
  base64_.finish(reply_);
  reply_.append("\"}");
  return std::move(reply_);
}

}  // namespace velkin::relay

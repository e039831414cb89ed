// The relay's reply builder fed any head lines and body chunks, the way the HTTP client hands
// them over: plain, gzip, cut-off gzip and bytes that only claim to be gzip. Invariants:
// - a redirect is followed exactly for 301/302/303 and, for safe methods, 307/308 with a
//   Location line; past four redirects any 300..398 answer ends the call;
// - otherwise the call either fails with a text or yields reply JSON that parses, has the
//   members status, headers and body in this order, lower-case token names with the trimmed
//   printable value of each name's first line, and a Base64 body that decodes to the body
//   (gzip: as one-shot inflation gives it) cut at the limit;
// - a gzip body that stops early or is not gzip fails, unless the limit was reached first.
#include <fuzzer/FuzzedDataProvider.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "relay/relay.h"
#include "relay/reply_builder.h"

namespace {

using velkin::fuzz::require;
using velkin::relay::ReplyBuilder;

enum class BodyKind { kPlain, kGzip, kCutGzip, kClaimedGzip };

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return out;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

bool token(std::string_view s) {
  static const std::string kMarks = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kMarks.find(c) != std::string::npos;
  });
}

bool printable(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u < 0x7f);
  });
}

std::string gzip(const std::string& data, int level) {
  z_stream zs{};
  deflateInit2(&zs, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

struct Inflated {
  std::string bytes;
  bool ended = false;
};

// Inflates the whole body in one go: what a correct streaming decoder must match.
Inflated inflate_once(const std::string& body) {
  Inflated out;
  z_stream zs{};
  inflateInit2(&zs, 16 + MAX_WBITS);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  zs.avail_in = static_cast<uInt>(body.size());
  unsigned char buffer[4096];
  for (;;) {
    zs.next_out = buffer;
    zs.avail_out = sizeof buffer;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    out.bytes.append(reinterpret_cast<char*>(buffer), sizeof buffer - zs.avail_out);
    if (rc == Z_STREAM_END) {
      out.ended = true;
      break;
    }
    if (rc != Z_OK || (zs.avail_in == 0 && zs.avail_out != 0)) break;
  }
  inflateEnd(&zs);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  static const char* const kMethods[] = {"GET", "HEAD", "POST", "PUT", "OPTIONS", "DELETE"};
  const std::string method = in.PickValueInArray(kMethods);
  const int followed = in.ConsumeIntegralInRange(0, 5);
  const std::size_t limit = in.ConsumeIntegralInRange<std::size_t>(0, 3000);
  const bool interim = in.ConsumeBool();
  const long status = in.ConsumeIntegralInRange<long>(100, 999);
  const auto kind = static_cast<BodyKind>(in.ConsumeIntegralInRange(0, 3));
  const bool announce = in.ConsumeBool();
  const std::size_t chunk = in.ConsumeIntegralInRange<std::size_t>(1, 700);
  const auto cut = in.ConsumeIntegral<std::uint16_t>();

  std::vector<std::string> lines;
  const int line_count = in.ConsumeIntegralInRange(0, 12);
  for (int i = 0; i < line_count; ++i) {
    std::string line = in.ConsumeRandomLengthString(120);
    std::erase(line, '\n');  // the client hands over one line per call
    lines.push_back(std::move(line));
  }
  if (kind != BodyKind::kPlain) {
    static const char* const kEncodings[] = {"Content-Encoding: gzip", "content-encoding:x-gzip",
                                             "CONTENT-ENCODING:   gzip  "};
    const auto at = in.ConsumeIntegralInRange<std::size_t>(0, lines.size());
    lines.insert(lines.begin() + static_cast<long>(at), in.PickValueInArray(kEncodings));
  }
  const std::string payload = in.ConsumeRemainingBytesAsString();

  std::string body = payload;
  if (kind == BodyKind::kGzip || kind == BodyKind::kCutGzip) body = gzip(payload, cut % 10);
  if (kind == BodyKind::kCutGzip && !body.empty()) body.resize(cut % body.size());

  // The reference reading of the head: each line's name and value, "HTTP/" starting over.
  std::vector<std::pair<std::string, std::string>> fields;
  for (const auto& raw : lines) {
    std::string_view line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) continue;  // would end the head early; not part of this head
    if (line.starts_with("HTTP/")) fields.clear();
    if (line.starts_with("HTTP/") || line.front() == ' ' || line.front() == '\t') continue;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    fields.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
  }

  ReplyBuilder builder(method, followed, limit);
  if (interim) {
    require(!builder.head_line("HTTP/1.1 100 Continue\r\n"), "a status line ends no head");
    require(builder.head_line("X-Interim: yes\r\n") == false, "a field line ends no head");
    require(builder.head_line("\r\n"), "the blank line ends the interim head");
    require(builder.end_head(100, -1), "an interim head goes on");
    require(!builder.head_done(), "an interim head is not the answer");
  }
  builder.head_line("HTTP/1.1 " + std::to_string(status) + " Whatever\r\n");
  for (const auto& raw : lines) {
    std::string_view line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) continue;
    require(!builder.head_line(raw + "\r\n"), "only the blank line ends a head");
  }
  require(builder.head_line("\r\n"), "the blank line ends the head");
  const long long announced = announce ? static_cast<long long>(body.size()) : -1;
  bool going = builder.end_head(status, announced);
  if (status < 200) {
    // Only interim heads so far: the client keeps reading; a call that ends here has no answer.
    require(going && !builder.head_done(), "a 1xx head is never the answer");
    return 0;
  }

  auto first_value = [&](std::string_view name) -> const std::string* {
    for (const auto& [n, v] : fields) {
      if (lower(n) == name) return &v;
    }
    return nullptr;
  };
  const bool safe = method == "GET" || method == "HEAD" || method == "OPTIONS";
  const bool too_many = followed >= 4 && status >= 300 && status <= 398;
  const bool follow = !too_many && first_value("location") != nullptr &&
                      (status == 301 || status == 302 || status == 303 ||
                       ((status == 307 || status == 308) && safe));
  if (too_many) {
    require(!going && builder.next() == ReplyBuilder::Next::kTooManyRedirects,
            "a fifth redirect ends the call");
    return 0;
  }
  if (follow) {
    require(!going && builder.next() == ReplyBuilder::Next::kFollow, "the redirect is followed");
    require(builder.location() == trimmed(*first_value("location")),
            "the first Location line, trimmed, is followed");
    return 0;
  }
  require(builder.next() == ReplyBuilder::Next::kBody, "no redirect where none is due");
  require(going, "the body of a final answer is read");

  bool gzipped = false;
  for (const auto& [n, v] : fields) {
    const std::string value = trimmed(v);
    gzipped = gzipped || (lower(n) == "content-encoding" && (value == "gzip" || value == "x-gzip"));
  }
  // A line of the generated head may itself begin with "HTTP/" and so start the head over,
  // dropping an encoding line before it: whether the body is gzip is the reference's reading.

  const bool has_body = method != "HEAD";
  if (has_body) {
    for (std::size_t at = 0; at < body.size() && going; at += chunk) {
      going = builder.body_bytes(std::string_view(body).substr(at, chunk));
    }
  }

  // The outcome as the relay concludes it.
  const bool failed =
      !builder.read_error().empty() || (builder.truncated_gzip() && !builder.capped());
  std::string sent = has_body ? body : std::string();
  bool may_fail = false;
  bool must_fail = false;
  std::string expected;
  if (!gzipped || sent.empty()) {
    expected = sent.substr(0, limit);
  } else {
    const Inflated reference = inflate_once(sent);
    expected = reference.bytes.substr(0, limit);
    if (reference.bytes.size() == limit) may_fail = !reference.ended;
    if (reference.bytes.size() < limit) must_fail = !reference.ended;
  }
  if (failed) {
    require(must_fail || may_fail, "a body that decodes within the limit gives a reply",
            builder.read_error());
    return 0;
  }
  require(!must_fail, "a gzip body that breaks off or is not gzip fails the call");

  const std::string reply = builder.take_reply();
  const auto json = nlohmann::ordered_json::parse(reply, nullptr, false);
  require(json.is_object() && json.size() == 3, "the reply is an object of three members", reply);
  auto member = json.begin();
  require(member.key() == "status" && (++member).key() == "headers" && (++member).key() == "body",
          "members status, headers, body in this order", reply);
  require(json["status"].is_number_unsigned() && json["status"].get<long>() == status,
          "the status is the answer's", reply);

  std::map<std::string, std::string> wanted;
  std::vector<std::string> seen;
  for (const auto& [n, v] : fields) {
    const std::string name = lower(n);
    if (!token(n) || std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    if (gzipped && (name == "content-encoding" || name == "content-length")) continue;
    seen.push_back(name);
    const std::string value = trimmed(v);
    if (printable(value)) wanted[name] = value;
  }
  require(json["headers"].is_object(), "headers is an object", reply);
  std::map<std::string, std::string> got;
  for (const auto& [name, value] : json["headers"].items()) {
    require(token(name) && name == lower(name), "header names are lower-case tokens", name);
    require(value.is_string() && printable(value.get<std::string>()),
            "header values are printable text", name);
    got[name] = value.get<std::string>();
  }
  require(got == wanted, "each name carries its first line's trimmed value", reply);

  require(json["body"].is_string(), "body is a string", reply);
  const auto decoded = velkin::fuzz::base64_decode(json["body"].get<std::string>());
  require(decoded.has_value(), "body is standard padded Base64", reply);
  require(decoded->size() <= limit, "the body stays within the limit");
  require(*decoded == expected, "the body decodes to the answer's bytes up to the limit");
  return 0;
}

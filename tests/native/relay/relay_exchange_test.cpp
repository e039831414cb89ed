// The relay against a loopback HTTPS server (tests/servers/https_backend.py) that echoes what it
// receives and serves scripted answers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "https_backend_process.h"
#include "relay/relay.h"

namespace velkin::relay {
namespace {

using nlohmann::json;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Decodes standard Base64 by feeding six bits per character into an accumulator and emitting a
// byte each time eight or more bits are pending. For "TQ==", T (19) and Q (16) give 19<<6|16 =
// 1232 with 12 bits pending, one byte 1232>>4 = 77 ('M') comes out, and the first '=' ends the
// loop.
std::string base64_decode(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::array<int, 256> value;
  value.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  }
  // Only padded input is accepted, so every length is a whole number of four-character groups.
  if (text.size() % 4 != 0) throw std::runtime_error("Base64 length not a multiple of 4");
  std::string out(text.size() / 4 * 3, '\0');
  std::size_t size = 0;
  unsigned bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // '=' ends decoding only in the last two positions; anywhere else it is not in the table and
    // fails at the next check.
    if (text[i] == '=' && i + 2 >= text.size()) break;
    const int v = value[static_cast<unsigned char>(text[i])];
    if (v < 0) throw std::runtime_error("not Base64");
    // Older bits move beyond the byte that is read out, and unsigned wraparound is defined, so the
    // accumulator never needs clearing.
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out[size++] = static_cast<char>((bits >> count) & 0xff);
    }
  }
  out.resize(size);
  return out;
}

// Byte i of the server's pattern bodies is i % 251.
bool is_pattern(std::string_view body) {
  // An empty body matches trivially; any byte that is off fails at its first position.
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (static_cast<unsigned char>(body[i]) != i % 251) return false;
  }
  return true;
}

// A relay answer split into its parts; member_order keeps the top-level member order so tests can
// check the layout of the reply text.
struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
  std::vector<std::string> member_order;
};

// On a relay failure or an unrecognised text, this records a test failure and returns a default
// Reply with status 0, so later checks fail rather than crash.
Reply as_reply(const RelayResult& result) {
  if (const auto* error = std::get_if<RelayError>(&result)) {
    ADD_FAILURE() << "relay failed: " << error->text;
    return {};
  }
  // Bodies reach 64 MiB: the Base64 member is cut out and decoded on its own, the rest goes
  // through the JSON reader.
  const std::string_view text = std::get<std::string>(result);
  constexpr std::string_view kBody = ",\"body\":\"";
  // The last occurrence is taken because a Base64 body contains no quote, so the final `,"body":"`
  // can only be the body member, which must end the text.
  const auto at = text.rfind(kBody);
  if (at == std::string_view::npos || !text.ends_with("\"}")) {
    ADD_FAILURE() << "not a reply: " << text.substr(0, 200);
    return {};
  }
  const auto reply = nlohmann::ordered_json::parse(std::string(text.substr(0, at)) + "}");
  Reply out;
  for (const auto& [key, value] : reply.items()) out.member_order.push_back(key);
  out.member_order.push_back("body");
  out.status = reply.at("status").get<int>();
  out.headers = reply.at("headers").get<std::map<std::string, std::string>>();
  const std::size_t from = at + kBody.size();
  // The Base64 text runs from just after the opening quote up to the two closing characters `"}`.
  out.body = base64_decode(text.substr(from, text.size() - 2 - from));
  return out;
}

// The mirror of as_reply: it returns the failure text and records a test failure if the call
// succeeded, and it also checks that the text is a single line.
std::string as_error(const RelayResult& result) {
  if (const auto* error = std::get_if<RelayError>(&result)) {
    EXPECT_EQ(error->text.find('\n'), std::string::npos) << "one line: " << error->text;
    return error->text;
  }
  ADD_FAILURE() << "expected a failure, got " << std::get<std::string>(result).substr(0, 200);
  return {};
}

// What the echo route saw.
struct Echo {
  std::string server;
  std::string method;
  std::string target;
  Headers headers;
  std::optional<std::string> body;

  // Header names match case-insensitively; every matching line is returned in the order sent, so
  // duplicates show up as several values and an absent name gives an empty vector.
  std::vector<std::string> values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : headers) {
      if (n.size() == name.size() &&
          std::equal(n.begin(), n.end(), name.begin(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        out.push_back(v);
      }
    }
    return out;
  }
};

// The echo route returns headers as [name, value] pairs, keeping order and duplicates, and a null
// body for a request sent without one.
Echo as_echo(const Reply& reply) {
  const json echo = json::parse(reply.body);
  Echo out{echo.at("server"), echo.at("method"), echo.at("target"), {}, std::nullopt};
  for (const auto& line : echo.at("headers")) out.headers.emplace_back(line.at(0), line.at(1));
  if (!echo.at("body").is_null()) out.body = base64_decode(echo.at("body").get<std::string>());
  return out;
}

class RelayExchange : public ::testing::Test {
 protected:
  // One backend process serves the whole suite; each test builds its own Relay against it through
  // relay().
  static void SetUpTestSuite() { backend_ = std::make_unique<testing::HttpsBackend>(); }
  static void TearDownTestSuite() { backend_.reset(); }

  static const testing::HttpsBackend& backend() { return *backend_; }
  static std::string url(std::string_view path) { return backend_->base_url() + std::string(path); }

  Relay relay() const { return Relay({backend_->base_url(), backend_->ca_pem()}); }

  RelayResult fetch(std::string_view path, std::string method = "GET",
                    std::optional<std::string> body = std::nullopt, Headers headers = {}) const {
    return relay().fetch({url(path), std::move(method), std::move(body), std::move(headers)});
  }

  // The server's count includes this /count request itself, so each call to served() raises it by
  // one.
  int served() const { return std::stoi(as_reply(fetch("/count")).body); }

 private:
  static inline std::unique_ptr<testing::HttpsBackend> backend_;
};

TEST_F(RelayExchange, PlainGetSendsTheClientDefaultsAndNothingElse) {
  const Reply reply = as_reply(fetch("/echo"));
  EXPECT_EQ(reply.member_order, (std::vector<std::string>{"status", "headers", "body"}));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.headers.at("content-type"), "application/json");
  const Echo echo = as_echo(reply);
  EXPECT_EQ(echo.method, "GET");
  EXPECT_EQ(echo.target, "/echo");
  EXPECT_EQ(echo.values("host"),
            std::vector<std::string>{"127.0.0.1:" + std::to_string(backend().port_a())});
  EXPECT_EQ(echo.values("user-agent"), std::vector<std::string>{"VelkinFonts/1.0.0"});
  EXPECT_EQ(echo.values("accept"), std::vector<std::string>{"*/*"});
  EXPECT_EQ(echo.values("accept-encoding"), std::vector<std::string>{"gzip"});
  // Exactly four lines: host and the three client defaults checked above.
  EXPECT_EQ(echo.headers.size(), 4u) << "no other lines, no Cookie, Expect or Content-Type";
  EXPECT_FALSE(echo.body.has_value());
}

// Host and Content-Length from the page are dropped whatever their spelling or count;
// Content-Length is recomputed from the three-byte body.
TEST_F(RelayExchange, PageHostAndContentLengthNeverReachTheBackend) {
  const Echo echo = as_echo(as_reply(
      fetch("/echo", "POST", "abc",
            {{"HoSt", "evil.test"}, {"content-LENGTH", "999"}, {"Host", "x"}, {"X-Kept", "Yes"}})));
  EXPECT_EQ(echo.values("host"),
            std::vector<std::string>{"127.0.0.1:" + std::to_string(backend().port_a())});
  EXPECT_EQ(echo.values("content-length"), std::vector<std::string>{"3"});
  EXPECT_EQ(echo.body, "abc");
  // Other page lines keep their own spelling.
  EXPECT_NE(std::find(echo.headers.begin(), echo.headers.end(),
                      std::pair<std::string, std::string>{"X-Kept", "Yes"}),
            echo.headers.end());
}

// A page line with the same name, in any case, takes the place of the client default, even when
// its value is empty.
TEST_F(RelayExchange, PageLinesReplaceTheClientDefaults) {
  const struct {
    Headers page;
    std::string name;
    std::vector<std::string> sent;
  } cases[] = {
      {{{"user-agent", "Page/2"}}, "user-agent", {"Page/2"}},
      {{{"Accept", "text/html"}}, "accept", {"text/html"}},
      {{{"ACCEPT-ENCODING", "br"}}, "accept-encoding", {"br"}},
      {{{"Accept-Encoding", ""}}, "accept-encoding", {""}},
      {{{"User-Agent", ""}}, "user-agent", {""}},  // an empty page line still replaces
      {{{"accept", ""}}, "accept", {""}},
      {{{"X-Blank", "  "}}, "x-blank", {""}},
      {{{"Range", "bytes=0-1"}}, "accept-encoding", {}},  // a range request gets no default
      {{{"Range", "bytes=0-1"}}, "range", {"bytes=0-1"}},
  };
  // Each case is labelled by the name of its page line.
  for (const auto& c : cases) {
    const Echo echo = as_echo(as_reply(fetch("/echo", "GET", std::nullopt, c.page)));
    EXPECT_EQ(echo.values(c.name), c.sent) << c.page.front().first;
  }
}

// Content-Length follows whether a body is given, not the method: "h\xc3\xa9llo" is h, two UTF-8
// bytes and llo, so 6.
TEST_F(RelayExchange, BodyRules) {
  const struct {
    std::string method;
    std::optional<std::string> body;
    std::vector<std::string> content_length;
  } cases[] = {
      {"POST", "", {"0"}},                                          // an empty body is still a body
      {"POST", std::nullopt, {}},  {"PUT", "h\xc3\xa9llo", {"6"}},  // UTF-8 bytes are counted
      {"GET", "", {"0"}},          {"DELETE", std::nullopt, {}},
      {"PROPFIND", "<x/>", {"4"}}, {"patch", "a", {"1"}},  // the method goes out as given
  };
  for (const auto& c : cases) {
    const Echo echo = as_echo(as_reply(fetch("/echo", c.method, c.body)));
    const std::string label = c.method + (c.body ? " with body" : " without body");
    EXPECT_EQ(echo.method, c.method) << label;
    EXPECT_EQ(echo.values("content-length"), c.content_length) << label;
    EXPECT_EQ(echo.body, c.body) << label;
    EXPECT_TRUE(echo.values("content-type").empty()) << label << ": no Content-Type added";
    EXPECT_TRUE(echo.values("expect").empty()) << label;
  }
}

TEST_F(RelayExchange, LargeBodyIsSentWhole) {
  // 3 << 20 is 3 MiB; it must go out in one request without an Expect header.
  const std::string body(3 << 20, 'x');
  const Echo echo = as_echo(as_reply(fetch("/echo", "POST", body)));
  EXPECT_EQ(echo.body, body);
  EXPECT_TRUE(echo.values("expect").empty());
}

TEST_F(RelayExchange, EveryStatusIsAnAnswer) {
  // A 4xx or 5xx status is an answer, not a relay failure; 204 comes with an empty body.
  for (int status : {404, 500, 418, 204}) {
    const Reply reply = as_reply(fetch("/status/" + std::to_string(status)));
    EXPECT_EQ(reply.status, status);
    EXPECT_EQ(reply.body, status == 204 ? "" : "answer " + std::to_string(status));
  }
}

TEST_F(RelayExchange, HeadGivesTheHeadersAndAnEmptyBody) {
  const Reply reply = as_reply(fetch("/big/5000", "HEAD"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.headers.at("content-length"), "5000");
  EXPECT_EQ(reply.body, "");
}

// When a name is sent more than once, only the first line counts; names come back lower-cased, and
// values with non-ASCII or control characters are dropped.
TEST_F(RelayExchange, ReplyHeadersTakeTheFirstPlainTextLine) {
  const Reply cookies = as_reply(fetch("/cookies"));
  EXPECT_EQ(cookies.headers.at("set-cookie"), "first=1; Path=/");
  EXPECT_EQ(cookies.headers.at("x-dup"), "one");

  const Reply odd = as_reply(fetch("/odd-headers"));
  EXPECT_EQ(odd.headers.at("x-padded"), "padded value");
  EXPECT_EQ(odd.headers.at("x-tab"), "a\tb");
  EXPECT_EQ(odd.headers.at("x-quote"), "say \"hi\" \\ bye");
  EXPECT_EQ(odd.headers.at("x-empty"), "");
  EXPECT_EQ(odd.headers.count("x-latin"), 0u);
  EXPECT_EQ(odd.headers.count("x-control"), 0u);
  // When the first line of a name is dropped, the name is absent even though a later line for it
  // is valid.
  EXPECT_EQ(odd.headers.count("x-bad-first"), 0u) << "a later line does not stand in";
  for (const auto& header : odd.headers) {
    std::string lower = header.first;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
    EXPECT_EQ(header.first, lower);
  }
}

// Only the exact lower-case names gzip and x-gzip are decoded, and then Content-Encoding and
// Content-Length are removed because they no longer describe the body.
TEST_F(RelayExchange, GzipAnswersAreDecodedOnlyForTheExactNames) {
  const struct {
    std::string encoding;
    bool decoded;
  } cases[] = {{"gzip", true}, {"x-gzip", true}, {"GZIP", false}, {"deflate", false}};
  for (const auto& c : cases) {
    const Reply reply = as_reply(fetch("/gzip?n=100000&enc=" + c.encoding));
    EXPECT_EQ(reply.status, 200);
    if (c.decoded) {
      EXPECT_EQ(reply.body.size(), 100000u) << c.encoding;
      EXPECT_TRUE(is_pattern(reply.body)) << c.encoding;
      EXPECT_EQ(reply.headers.count("content-encoding"), 0u) << c.encoding;
      EXPECT_EQ(reply.headers.count("content-length"), 0u) << c.encoding;
    } else {
      // The first two bytes of a gzip stream show the body was left compressed.
      EXPECT_EQ(reply.body.substr(0, 2), "\x1f\x8b") << c.encoding << ": passed on as sent";
      EXPECT_EQ(reply.headers.at("content-encoding"), c.encoding);
      EXPECT_EQ(reply.headers.at("content-length"), std::to_string(reply.body.size()));
    }
  }
}

TEST_F(RelayExchange, BrokenGzipFailsTheCall) {
  EXPECT_NE(as_error(fetch("/gzip-cut")).find("error decoding response body"), std::string::npos);
}

// Bodies over the limit come back with status 200 and exactly kBodyLimit bytes, and is_pattern
// shows they are the leading part, whether sent whole, chunked or gzipped.
TEST_F(RelayExchange, BodyIsCutAtTheLimitWithoutASign) {
  const struct {
    std::string path;
    std::size_t size;
  } cases[] = {
      {"/big/67108865", kBodyLimit},
      {"/big/67108864", kBodyLimit},
      {"/big/67108865?chunked=1", kBodyLimit},
      {"/gzip?n=67108865&level=1", kBodyLimit},  // the limit counts decoded bytes
      {"/big/1000?chunked=1", 1000},
  };
  for (const auto& c : cases) {
    const Reply reply = as_reply(fetch(c.path));
    EXPECT_EQ(reply.status, 200) << c.path;
    EXPECT_EQ(reply.body.size(), c.size) << c.path;
    EXPECT_TRUE(is_pattern(reply.body)) << c.path;
    // The chunked answers carry a trailer that must not appear among the headers.
    EXPECT_EQ(reply.headers.count("x-trailer"), 0u) << c.path << ": trailers are not headers";
  }
}

// url_b reaches server b; the localhost URL reaches server a under another host name, and the Host
// header names whichever target was used.
TEST_F(RelayExchange, RedirectToAnotherHostIsFollowed) {
  const std::vector<std::pair<std::string, std::string>> targets{
      {backend().url_b() + "/echo", "b"}, {backend().url_localhost() + "/echo", "a"}};
  for (const auto& [target, server] : targets) {
    const Reply reply = as_reply(fetch("/redirect?code=302&to=" + target));
    EXPECT_EQ(reply.status, 200) << target;
    const Echo echo = as_echo(reply);
    EXPECT_EQ(echo.server, server);
    EXPECT_EQ(echo.values("host").at(0), target.substr(8, target.find("/echo") - 8));
  }
}

// 301 and 302 turn POST and PUT into GET, 303 turns anything into GET, HEAD stays HEAD, and 307 or
// 308 keep GET, OPTIONS and TRACE; 307 or 308 with POST, PATCH or DELETE are not followed.
TEST_F(RelayExchange, RedirectMethodRules) {
  const struct {
    int code;
    std::string method;
    std::string followed_with;  // empty: the redirect is the final answer
  } cases[] = {
      {301, "POST", "GET"},        {302, "PUT", "GET"},     {303, "DELETE", "GET"},
      {303, "GET", "GET"},         {301, "HEAD", "HEAD"},   {307, "GET", "GET"},
      {308, "OPTIONS", "OPTIONS"}, {307, "TRACE", "TRACE"}, {307, "POST", ""},
      {308, "PATCH", ""},          {308, "DELETE", ""},
  };
  for (const auto& c : cases) {
    const std::string label = std::to_string(c.code) + " " + c.method;
    const Reply reply = as_reply(fetch("/redirect?code=" + std::to_string(c.code) + "&to=/echo",
                                       c.method, "payload", {{"X-Other", "kept"}}));
    // A redirect that is not followed is returned as the answer, with its Location and body.
    if (c.followed_with.empty()) {
      EXPECT_EQ(reply.status, c.code) << label;
      EXPECT_EQ(reply.headers.at("location"), "/echo") << label;
      EXPECT_EQ(reply.body, "redirect body") << label;
      continue;
    }
    EXPECT_EQ(reply.status, 200) << label;
    // A followed HEAD returns no body, so there is no echo to read.
    if (c.method == "HEAD") {
      EXPECT_EQ(reply.body, "") << label;
      continue;
    }
    const Echo echo = as_echo(reply);
    EXPECT_EQ(echo.method, c.followed_with) << label;
    // Each request here carried "payload", yet the followed request has neither body nor
    // Content-Length, while other page lines stay.
    EXPECT_FALSE(echo.body.has_value()) << label << ": a redirected request has no body";
    EXPECT_TRUE(echo.values("content-length").empty()) << label;
    EXPECT_EQ(echo.values("x-other"), std::vector<std::string>{"kept"}) << label;
  }
}

// On a redirect to another host, Cookie and Authorization are removed whatever their case; other
// page lines and the client default User-Agent still go out.
TEST_F(RelayExchange, RedirectDropsCredentials) {
  const Echo echo = as_echo(
      as_reply(fetch("/redirect?code=307&to=" + backend().url_b() + "/echo", "GET", std::nullopt,
                     {{"Cookie", "a=1"}, {"authorization", "Bearer x"}, {"X-Other", "kept"}})));
  EXPECT_EQ(echo.server, "b");
  EXPECT_TRUE(echo.values("cookie").empty());
  EXPECT_TRUE(echo.values("authorization").empty());
  EXPECT_EQ(echo.values("x-other"), std::vector<std::string>{"kept"});
  EXPECT_EQ(echo.values("user-agent"), std::vector<std::string>{"VelkinFonts/1.0.0"});
}

// Four redirects are followed and a fifth fails; after four, a final 300 or 304 also fails, while
// 399 is returned as an answer.
TEST_F(RelayExchange, AtMostFourRedirectsAreFollowed) {
  const struct {
    std::string path;
    int status;  // 0: the call fails
  } cases[] = {
      {"/chain/4", 200},          {"/chain/5", 0},
      {"/chain/3?last=304", 304},  // a 3xx that is not followed is an answer...
      {"/chain/4?last=304", 0},    // ...unless four redirects came before it
      {"/chain/4?last=399", 399}, {"/chain/4?code=307&last=300", 0},
  };
  for (const auto& c : cases) {
    const RelayResult result = fetch(c.path);
    if (c.status == 0) {
      EXPECT_NE(as_error(result).find("redirect"), std::string::npos) << c.path;
    } else {
      EXPECT_EQ(as_reply(result).status, c.status) << c.path;
    }
  }
}

// A 3xx without Location is the answer itself, not a failure.
TEST_F(RelayExchange, RedirectWithoutLocationIsTheAnswer) {
  const Reply reply = as_reply(fetch("/redirect?code=302"));
  EXPECT_EQ(reply.status, 302);
  EXPECT_EQ(reply.body, "redirect body");
}

TEST_F(RelayExchange, RedirectOffHttpsFails) {
  const std::string target = "http://127.0.0.1:" + std::to_string(backend().port_a()) + "/echo";
  const int before = served();
  EXPECT_FALSE(as_error(fetch("/redirect?code=302&to=" + target)).empty());
  // Two more requests are counted: the redirect and the second count, so the plain-http target was
  // never requested.
  EXPECT_EQ(served(), before + 2) << "only the redirect and this count";
}

// Each call here is refused or rejected before anything is sent: the bare base URL and the
// localhost name get the fixed refusal text, and bad header names, CR/LF or non-ASCII values and a
// malformed or empty method all fail.
TEST_F(RelayExchange, RefusedOrInvalidRequestsSendNothing) {
  const int before = served();
  const std::string port = std::to_string(backend().port_a());
  EXPECT_EQ(as_error(relay().fetch({backend().base_url(), "GET", std::nullopt, {}})),
            "nicht erlaubt");
  EXPECT_EQ(as_error(relay().fetch({"https://localhost:" + port + "/echo", "GET", {}, {}})),
            "nicht erlaubt");
  EXPECT_FALSE(as_error(fetch("/echo", "GET", std::nullopt, {{"Bad Name", "x"}})).empty());
  EXPECT_FALSE(
      as_error(fetch("/echo", "GET", std::nullopt, {{"X-Split", "a\r\nX-In: 1"}})).empty());
  EXPECT_FALSE(as_error(fetch("/echo", "GET", std::nullopt, {{"X-Latin", "caf\xc3\xa9"}})).empty());
  EXPECT_FALSE(as_error(fetch("/echo", "GET /x HTTP/1.1\r\nX:")).empty());
  EXPECT_FALSE(as_error(fetch("/echo", "")).empty());
  // The only request counted is the second /count.
  EXPECT_EQ(served(), before + 1) << "only this count reached the server";
}

TEST_F(RelayExchange, UntrustedCertificateFails) {
  // Neither another root nor the system's bundle trusts the test server.
  for (const std::string& roots : {backend().other_ca_pem(), production_options().ca_pem}) {
    // A Relay that trusts only the given roots must reject the test server's certificate.
    const Relay strict({backend().base_url(), roots});
    const std::string error = as_error(strict.fetch({url("/echo"), "GET", std::nullopt, {}}));
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;
  }
}

TEST_F(RelayExchange, ConnectionRefusedFails) {
  // A port that was just free: nothing listens there.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free loopback port; getsockname reads it back and the socket is
  // closed, so nothing listens there.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  const std::string base = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const Relay closed({base, backend().ca_pem()});
  const std::string error = as_error(closed.fetch({base + "/", "GET", std::nullopt, {}}));
  EXPECT_NE(error.find("connect"), std::string::npos) << error;
}

TEST_F(RelayExchange, TenCallsAtOnceEachGetTheirOwnAnswer) {
  // One Relay is shared by ten threads; each thread writes only its own slot, and all are joined
  // before any result is read.
  const Relay shared = relay();
  std::vector<RelayResult> results(10);
  std::vector<std::thread> threads;
  for (int i = 0; i < 10; ++i) {
    threads.emplace_back([&, i] {
      // Even calls echo their target and body, odd calls fetch a pattern body of a different size,
      // so crossed answers would show.
      const std::string path =
          i % 2 == 0 ? "/echo?call=" + std::to_string(i) : "/big/" + std::to_string(100000 + i);
      results[i] = shared.fetch({url(path), "POST", "call " + std::to_string(i), {}});
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < 10; ++i) {
    const Reply reply = as_reply(results[i]);
    ASSERT_EQ(reply.status, 200) << i;
    if (i % 2 == 0) {
      const Echo echo = as_echo(reply);
      EXPECT_EQ(echo.target, "/echo?call=" + std::to_string(i));
      EXPECT_EQ(echo.body, "call " + std::to_string(i));
    } else {
      EXPECT_EQ(reply.body.size(), 100000u + i);
      EXPECT_TRUE(is_pattern(reply.body));
    }
  }
}

}  // namespace
}  // namespace velkin::relay

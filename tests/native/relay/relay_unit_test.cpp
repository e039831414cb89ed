// The parts of the relay that need no network: allow check and Base64.
#include <gtest/gtest.h>

#include <string>

#include "relay/base64.h"
#include "relay/relay.h"
#include "relay/reply_builder.h"

namespace velkin::relay {
namespace {

TEST(AllowCheck, OnlyUrlsUnderTheBaseWithItsSlashPass) {
  constexpr std::string_view kBase = "https://backend.example";
  const struct {
    std::string_view url;
    bool allowed;
  } cases[] = {
      {"https://backend.example/", true},  // the allow prefix itself: the backend's root
      {"https://backend.example/api/list?x=1", true},
      {"https://backend.example/.netlify/functions/f", true},
      {"https://backend.example", false},  // without the final "/"
      {"", false},
      {"HTTPS://backend.example/api", false},
      {"https://Backend.example/api", false},
      {"https://backend.example:443/api", false},
      {"https://backend.example.evil.test/api", false},
      {"https://backend.examples/api", false},
      {"https://backend.example?/api", false},
      {"https://backend.example#/api", false},
      {"https://backend.example@evil.test/api", false},
      {"http://backend.example/api", false},
      {" https://backend.example/api", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allowed(c.url, kBase), c.allowed) << c.url;
  }
}

TEST(AllowCheck, RelayRefusesWithTheGermanTextBeforeAnyTraffic) {
  // Port 9 on loopback: a relayed request would fail with a connection error instead.
  const Relay relay({"https://127.0.0.1:9", "", std::chrono::seconds(1)});
  const RelayResult result = relay.fetch({"https://127.0.0.1:9", "GET", std::nullopt, {}});
  ASSERT_TRUE(std::holds_alternative<RelayError>(result));
  EXPECT_EQ(std::get<RelayError>(result).text, "nicht erlaubt");
}

TEST(Base64, StandardAlphabetWithPadding) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "+/+/"},
      {std::string("\0\0\0\0", 4), "AAAAAA=="},
  };
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.in), c.out) << c.in;
}

TEST(Base64, PiecesGiveTheSameTextAsTheWhole) {
  std::string data;
  for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>((i * 37) % 256));
  const std::string whole = base64_encode(data);
  ASSERT_EQ(whole.size(), base64_length(data.size()));
  for (std::size_t step : {1u, 2u, 4u, 5u, 7u, 64u, 999u}) {
    std::string out = "prefix:";
    Base64Writer writer;
    for (std::size_t at = 0; at < data.size(); at += step) {
      writer.append(out, std::string_view(data).substr(at, step));
    }
    writer.finish(out);
    EXPECT_EQ(out, "prefix:" + whole) << "pieces of " << step;
  }
}

}  // namespace
}  // namespace velkin::relay

namespace velkin::relay {
namespace {

std::string gzip_of(const std::string& data) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// A gzip body that breaks off only after more than the limit has been decoded is cut at the
// limit like any longer body; one that breaks off within the limit fails the call.
TEST(ReplyBuilder, GzipBreakingOffBeyondTheLimitIsCutThere) {
  std::string stream = gzip_of(std::string(1000, 'a'));  // the decoder holds output back
  stream.resize(stream.size() - 8);                      // no trailer: the stream breaks off
  const struct {
    std::size_t limit;
    bool cut;
  } cases[] = {{10, true}, {999, true}, {1000, true}, {2000, false}};
  for (const auto& c : cases) {
    ReplyBuilder builder("GET", 0, c.limit);
    builder.head_line("HTTP/1.1 200 OK\r\n");
    builder.head_line("Content-Encoding: gzip\r\n");
    ASSERT_TRUE(builder.head_line("\r\n"));
    ASSERT_TRUE(builder.end_head(200, -1));
    builder.body_bytes(stream);
    EXPECT_TRUE(builder.read_error().empty()) << c.limit;
    EXPECT_EQ(builder.capped(), c.cut) << c.limit;
    EXPECT_EQ(builder.truncated_gzip() && !builder.capped(), !c.cut) << c.limit;
    if (c.cut) {
      const std::string body = base64_encode(std::string(c.limit, 'a'));
      EXPECT_TRUE(builder.take_reply().ends_with("\"body\":\"" + body + "\"}")) << c.limit;
    }
  }
}

}  // namespace
}  // namespace velkin::relay

// The parts of the relay that need no network: allow check and Base64.
#include <gtest/gtest.h>

#include <string>

#include "relay/base64.h"
#include "relay/relay.h"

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

// The parts of the relay that need no network: allow check, argument reading, Base64.
#include <gtest/gtest.h>

#include <string>

#include "relay/base64.h"
#include "relay/relay.h"
#include "relay/relay_args.h"

namespace velkin::relay {
namespace {

using nlohmann::json;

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

TEST(RelayArgs, ReadsAllFourArguments) {
  const auto parsed =
      parse_relay_args(json::parse(R"({"url":"https://b.example/api","method":"POST",
      "body":"{\"a\":1}","headers":{"Content-Type":"application/json","X-Two":"2"}})"));
  ASSERT_TRUE(std::holds_alternative<RelayRequest>(parsed));
  const auto& request = std::get<RelayRequest>(parsed);
  EXPECT_EQ(request.url, "https://b.example/api");
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, R"({"a":1})");
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Content-Type", "application/json"}, {"X-Two", "2"}};
  EXPECT_EQ(request.headers, expected);
}

TEST(RelayArgs, MissingOrNullOptionalsMeanNoBodyAndNoHeaders) {
  for (const char* text : {R"({"url":"u","method":"GET"})",
                           R"({"url":"u","method":"GET","body":null,"headers":null})"}) {
    const auto parsed = parse_relay_args(json::parse(text));
    ASSERT_TRUE(std::holds_alternative<RelayRequest>(parsed)) << text;
    EXPECT_FALSE(std::get<RelayRequest>(parsed).body.has_value()) << text;
    EXPECT_TRUE(std::get<RelayRequest>(parsed).headers.empty()) << text;
  }
  // An empty body is a body.
  const auto parsed = parse_relay_args(json::parse(R"({"url":"u","method":"PUT","body":""})"));
  ASSERT_TRUE(std::holds_alternative<RelayRequest>(parsed));
  EXPECT_EQ(std::get<RelayRequest>(parsed).body, "");
}

TEST(RelayArgs, MismatchesGiveTheBridgeErrorTexts) {
  const struct {
    const char* args;
    const char* error;
  } cases[] = {
      {R"({"method":"GET"})", "command gh_fetch missing required key url"},
      {R"({"url":"u"})", "command gh_fetch missing required key method"},
      {"null", "command gh_fetch missing required key url"},
      {R"({"url":5,"method":"GET"})",
       "invalid args `url` for command `gh_fetch`: invalid type: integer `5`, expected a string"},
      {R"({"url":"u","method":null})",
       "invalid args `method` for command `gh_fetch`: invalid type: null, expected a string"},
      {R"({"url":"u","method":"GET","body":true})",
       "invalid args `body` for command `gh_fetch`: invalid type: boolean `true`, expected a "
       "string"},
      {R"({"url":"u","method":"GET","body":{"a":1}})",
       "invalid args `body` for command `gh_fetch`: invalid type: map, expected a string"},
      {R"({"url":"u","method":"GET","headers":["a"]})",
       "invalid args `headers` for command `gh_fetch`: invalid type: sequence, expected a map"},
      {R"({"url":"u","method":"GET","headers":"a: b"})",
       "invalid args `headers` for command `gh_fetch`: invalid type: string \"a: b\", expected a "
       "map"},
      {R"({"url":"u","method":"GET","headers":{"X-A":"1","X-B":2.5}})",
       "invalid args `headers` for command `gh_fetch`: invalid type: floating point `2.5`, "
       "expected a string"},
      {R"({"url":"u","method":"GET","headers":{"X-A":null}})",
       "invalid args `headers` for command `gh_fetch`: invalid type: null, expected a string"},
      {R"([1])", "invalid args for command `gh_fetch`: invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_relay_args(json::parse(c.args));
    ASSERT_TRUE(std::holds_alternative<RelayError>(parsed)) << c.args;
    EXPECT_EQ(std::get<RelayError>(parsed).text, c.error) << c.args;
  }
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

// gh_fetch as the application's command: checks on the calling thread, exchange on the pool.
#include "app/app_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <variant>
#include <vector>

#include "relay/relay.h"
#include "shell/command_args.h"
#include "test_support.h"

namespace velkin::app {
namespace {

using namespace std::chrono_literals;
using shell::testing::Captured;
using shell::testing::error;
using shell::testing::ManualMainQueue;

// The request gh_fetch reads from a call's arguments, or the text of its refusal.
std::variant<relay::RelayRequest, relay::RelayError> parse_relay_args(const nlohmann::json& args) {
  // gh_fetch_request reports a mismatched argument by throwing shell::ArgumentError; the helper
  // turns that into a RelayError holding what(), so every case below can compare one whole text.
  try {
    return gh_fetch_request(args);
  } catch (const shell::ArgumentError& e) {
    return relay::RelayError{e.what()};
  }
}

using json = nlohmann::json;
using relay::RelayError;
using relay::RelayRequest;

// nlohmann::json keeps object keys sorted, so the headers arrive as "Content-Type" then "X-Two",
// the order the expected pairs are written in.
TEST(GhFetchArgs, ReadsAllFourArguments) {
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

// An absent key and an explicit null both mean "none" for body and headers.
TEST(GhFetchArgs, MissingOrNullOptionalsMeanNoBodyAndNoHeaders) {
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

// Each refusal is compared whole, type description included. The "null" case and the missing-url
// case show that url is read before method, and a non-object such as [1] is refused for the
// arguments as a whole.
TEST(GhFetchArgs, MismatchesGiveTheBridgeErrorTexts) {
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
    // ASSERT ends the test at the first case that unexpectedly parses, before std::get could throw
    // on the wrong alternative.
    ASSERT_TRUE(std::holds_alternative<RelayError>(parsed)) << c.args;
    EXPECT_EQ(std::get<RelayError>(parsed).text, c.error) << c.args;
  }
}

class GhFetchTest : public ::testing::Test {
 protected:
  // The runtime posts its main-thread work onto the manual queue, so a reply from the pool shows
  // up only while the test pumps queue_.
  GhFetchTest() : runtime_([this](std::function<void()> task) { queue_.post(std::move(task)); }) {
    // Only the base URL is changed from the production options; the allow check is then made
    // against this loopback address.
    relay::RelayOptions options = relay::production_options();
    // Port 9 on loopback: nothing listens, so an allowed call fails fast without leaving the
    // machine.
    options.base_url = "https://127.0.0.1:9";
    handler_ = app_command_handler(runtime_, std::make_shared<relay::Relay>(options));
  }

  // queue_ is declared first so that it is already constructed when runtime_'s lambda, which
  // captures this, can first be called.
  ManualMainQueue queue_;
  shell::Runtime runtime_;
  shell::CommandHandler handler_;
};

// Each case is answered during the handler call itself, with no queue pumping, and running()
// staying 0 shows that no pool work started. The bare base URL with no path is refused just like
// another host.
TEST_F(GhFetchTest, RefusesBeforeAnyWorkIsStarted) {
  const std::vector<std::pair<nlohmann::json, std::string>> cases = {
      {{{"method", "GET"}}, error("command gh_fetch missing required key url")},
      {{{"url", "https://127.0.0.1:9/api/x"}},
       error("command gh_fetch missing required key method")},
      {{{"url", 1}, {"method", "GET"}},
       error("invalid args `url` for command `gh_fetch`: invalid type: integer `1`, expected a "
             "string")},
      {{{"url", "https://127.0.0.1:9/api/x"}, {"method", "GET"}, {"headers", {{"a", false}}}},
       error("invalid args `headers` for command `gh_fetch`: invalid type: boolean `false`, "
             "expected a string")},
      {{{"url", "https://127.0.0.1:9"}, {"method", "GET"}}, error("nicht erlaubt")},
      {{{"url", "https://example.org/api/x"}, {"method", "GET"}}, error("nicht erlaubt")},
  };
  for (const auto& [args, expected] : cases) {
    Captured captured;
    handler_("gh_fetch", args, captured.reply());
    // value_or turns a missing answer into readable text instead of a failed optional access.
    EXPECT_EQ(captured.result.value_or("no answer"), expected) << args.dump();
  }
  EXPECT_EQ(runtime_.running(), 0u);
  Captured other;
  // A name that is not in the table is answered with the not-found text, not with a gh_fetch
  // error.
  handler_("gh_fetch2", nlohmann::json::object(), other.reply());
  EXPECT_EQ(other.result.value_or("no answer"), error("Command gh_fetch2 not found"));
}

// An allowed call goes through the pool, so it has no answer until the test pumps the main queue.
TEST_F(GhFetchTest, RunsAnAllowedExchangeOnThePoolAndAnswersOnTheMainThread) {
  Captured captured;
  handler_("gh_fetch",
           {{"url", "https://127.0.0.1:9/api/ping"}, {"method", "GET"}, {"body", nullptr}},
           captured.reply());
  // Getting no answer yet shows the call did not reply on the calling thread.
  EXPECT_FALSE(captured.result) << "answered before the exchange";
  // Pumps the queue until the reply comes or 30 seconds pass; nothing listens on port 9, so the
  // exchange should fail quickly.
  queue_.run_until([&] { return captured.result.has_value(); }, 30s);
  ASSERT_TRUE(captured.result);
  // The client's own description of the failed connection, nothing of ours.
  EXPECT_EQ(captured.result->rfind("error ", 0), 0u) << *captured.result;
  EXPECT_NE(*captured.result, error("nicht erlaubt"));
  EXPECT_GT(captured.result->size(), std::string("error ").size());
}

}  // namespace
}  // namespace velkin::app

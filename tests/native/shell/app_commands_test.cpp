// gh_fetch as the application's command: checks on the calling thread, exchange on the pool.
#include "shell/app_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "relay/relay.h"
#include "test_support.h"

namespace velkin::shell {
namespace {

using namespace std::chrono_literals;
using testing::Captured;
using testing::error;
using testing::ManualMainQueue;

class GhFetchTest : public ::testing::Test {
 protected:
  // The runtime's hand-back poster only queues tasks on queue_, so a reply from pool work reaches
  // the test only when the test runs that queue itself. queue_ is declared before runtime_, so it
  // already exists when this lambda is stored, and handler_ is made last, once both are in place.
  GhFetchTest() : runtime_([this](std::function<void()> task) { queue_.post(std::move(task)); }) {
    relay::RelayOptions options = relay::production_options();
    // Port 9 on loopback: nothing listens, so an allowed call fails fast without leaving the
    // machine.
    options.base_url = "https://127.0.0.1:9";
    handler_ = app_command_handler(runtime_, std::make_shared<relay::Relay>(options));
  }

  ManualMainQueue queue_;
  Runtime runtime_;
  CommandHandler handler_;
};

// Every case here is answered before handler_ returns, without running the queue. Missing keys,
// wrong types and URLs outside the base (including the base without its final "/") all end in a
// direct error.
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
    EXPECT_EQ(captured.result.value_or("no answer"), expected) << args.dump();
  }
  // No job was handed to the pool for any of the six refused calls.
  EXPECT_EQ(runtime_.running(), 0u);
  Captured other;
  // A name that only starts with gh_fetch is not taken for it and gets the not-found text.
  handler_("gh_fetch2", nlohmann::json::object(), other.reply());
  EXPECT_EQ(other.result.value_or("no answer"), error("Command gh_fetch2 not found"));
}

TEST_F(GhFetchTest, RunsAnAllowedExchangeOnThePoolAndAnswersOnTheMainThread) {
  Captured captured;
  // An explicit null body is accepted like an absent one.
  handler_("gh_fetch",
           {{"url", "https://127.0.0.1:9/api/ping"}, {"method", "GET"}, {"body", nullptr}},
           captured.reply());
  // An allowed call returns without an answer: the reply comes only after the pool job ends and
  // the queue is run.
  EXPECT_FALSE(captured.result) << "answered before the exchange";
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // run_posted returns how many tasks it ran. The loop sleeps only when none were waiting, and
  // gives up after 30 seconds.
  while (!captured.result && std::chrono::steady_clock::now() < deadline) {
    if (queue_.run_posted() == 0) std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(captured.result);
  // The client's own description of the failed connection, nothing of ours.
  EXPECT_EQ(captured.result->rfind("error ", 0), 0u) << *captured.result;
  EXPECT_NE(*captured.result, error("nicht erlaubt"));
  // There must be some client text after the prefix, not an empty message.
  EXPECT_GT(captured.result->size(), std::string("error ").size());
}

}  // namespace
}  // namespace velkin::shell

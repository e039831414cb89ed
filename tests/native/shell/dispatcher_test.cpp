// Which calls the dispatcher lets through, and the exact text of every refusal.
#include "shell/dispatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/access_list.h"
#include "shell/command_args.h"
#include "shell/open_url_service.h"
#include "test_support.h"
#include "velkin/build_constants.h"

namespace velkin::shell {
namespace {

using testing::Captured;
using testing::error;
using testing::ok;

// Each URI is recorded and the hand-off is completed at once with no error (nullopt), so open_url
// answers inside call() without further steps.
class RecordingLauncher : public Launcher {
 public:
  void open(const std::string& uri, Done done) override {
    opened.push_back(uri);
    done(std::nullopt);
  }
  std::vector<std::string> opened;
};

// This is the caller the default list lets through: window label "main" with the build's app
// origin. The stranger test below shows that changing either one alone is refused.
const CallerContext kApp{"main", std::string(build::kAppOrigin)};

class DispatcherTest : public ::testing::Test {
 protected:
  // The dispatcher is built on the default access list. The launcher service is registered under
  // "launcher" with the default URL scope, and the application's command table holds only echo.
  DispatcherTest() : dispatcher_(default_access_list()) {
    dispatcher_.add_service("launcher", open_url_handler(launcher_, default_url_scope()));
    CommandTable app;
    // Echoes its arguments, so that argument reading shows through the dispatcher.
    app.emplace("echo", [](const nlohmann::json& json) -> Task {
      CommandArgs args("echo", json);
      nlohmann::json out;
      out["text"] = args.required_string("text");
      // An absent or null note adds nothing to the output; see the case with "note":null.
      if (auto note = args.optional_string("note")) out["note"] = *note;
      if (auto map = args.optional_string_map("headers")) out["headers"] = *map;
      // The task captures out by value, so the reply does not depend on the table entry still
      // running.
      return [out](Reply reply) { reply(Outcome::value(out.dump())); };
    });
    dispatcher_.set_command_handler(table_handler(std::move(app)));
  }

  // Returns "no answer" when the reply was not given before dispatch returned, so asynchronous
  // answers show up as that text.
  std::string call(const std::string& name, const nlohmann::json& args,
                   const CallerContext& caller = kApp) {
    Captured captured;
    dispatcher_.dispatch(name, args, caller, captured.reply());
    return captured.result.value_or("no answer");
  }

  // The launcher is shared with the open-URL service, so the test can read launcher_->opened after
  // dispatching.
  std::shared_ptr<RecordingLauncher> launcher_ = std::make_shared<RecordingLauncher>();
  Dispatcher dispatcher_;
};

struct Case {
  const char* name;
  // Parsed with nlohmann::json::parse for each case, so the table can hold non-object arguments.
  const char* args;  // JSON text
  std::string expected;
};

// The expectations show the order of checks. Unknown plain names reach the command table and get
// "not found". Dotted names outside the access list are refused by the ACL. Granted dotted names
// whose service was never added fail with "plugin … not found".
TEST_F(DispatcherTest, AnswersCallsOfTheAppOriginInTheMainWindow) {
  const std::vector<Case> cases = {
      {"echo", R"({"text":"hi"})", ok(R"({"text":"hi"})")},
      {"nope", "{}", error("Command nope not found")},
      // Built-in service commands outside the default set.
      {"window.close", "{}", error("Command window.close not allowed by ACL")},
      {"window.set_size", "{}", error("Command window.set_size not allowed by ACL")},
      {"window.start_dragging", "{}", error("Command window.start_dragging not allowed by ACL")},
      {"launcher.launch_program", "{}",
       error("Command launcher.launch_program not allowed by ACL")},
      {"fs.read_file", "{}", error("Command fs.read_file not allowed by ACL")},
      // Granted, but the application provides no such service.
      {"window.is_maximized", "{}", error("plugin window not found")},
      {"window.toggle_maximize", "{}", error("plugin window not found")},
      {"path.join", "{}", error("plugin path not found")},
      {"app.version", "{}", error("plugin app not found")},
      {"event.listen", "{}", error("plugin event not found")},
      // The open-URL service itself.
      {"launcher.open_url", R"({"url":"https://example.org/a?b#c"})", ok("null")},
      {"launcher.open_url", "{}", error("command open_url missing required key url")},
      {"launcher.open_url", R"j({"url":"javascript:alert(1)"})j",
       error("Not allowed to open url javascript:alert(1)")},
  };
  // The failure message names the command and its raw arguments.
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.name, nlohmann::json::parse(c.args)), c.expected) << c.name << " " << c.args;
  }
  // Only the one valid open_url reached the launcher; the missing-key and javascript: calls
  // stopped before it.
  EXPECT_EQ(launcher_->opened, std::vector<std::string>{"https://example.org/a?b#c"});
}

TEST_F(DispatcherTest, RefusesEveryCommandToOtherOriginsAndWindows) {
  // The origins differ by scheme, by a longer host, by the literal "null" and by being empty. The
  // last two callers have the right origin but the wrong or an empty window label.
  const std::vector<CallerContext> strangers = {
      {"main", "https://grottenhof.netlify.app"},
      {"main", "http://localhost"},
      {"main", "velkin://localhost.evil.example"},
      {"main", "null"},
      {"main", ""},
      {"other", std::string(build::kAppOrigin)},
      {"", std::string(build::kAppOrigin)},
  };
  for (const auto& caller : strangers) {
    // Known, unknown, service and plain names all get the same ACL text for these callers.
    for (const char* name : {"echo", "gh_fetch", "nope", "launcher.open_url", "window.title"}) {
      EXPECT_EQ(call(name, {{"url", "https://example.org/"}, {"text", "x"}}, caller),
                error(std::string("Command ") + name + " not allowed by ACL"))
          << caller.window_label << " " << caller.origin << " " << name;
    }
  }
  // No refused call reached the launcher.
  EXPECT_TRUE(launcher_->opened.empty());
}

// A null argument object counts as missing keys. Wrong types are worded by JSON kind: numbers and
// booleans in backticks, strings in double quotes, arrays as "sequence", objects as "map".
// Non-object arguments fail before any key is read.
TEST_F(DispatcherTest, DescribesArgumentsOfTheWrongType) {
  const std::string prefix = "invalid args `text` for command `echo`: invalid type: ";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {R"({})", error("command echo missing required key text")},
      {R"(null)", error("command echo missing required key text")},
      {R"({"text":5})", error(prefix + "integer `5`, expected a string")},
      {R"({"text":-2})", error(prefix + "integer `-2`, expected a string")},
      {R"({"text":1.5})", error(prefix + "floating point `1.5`, expected a string")},
      {R"({"text":true})", error(prefix + "boolean `true`, expected a string")},
      {R"({"text":null})", error(prefix + "null, expected a string")},
      {R"({"text":[1]})", error(prefix + "sequence, expected a string")},
      {R"({"text":{}})", error(prefix + "map, expected a string")},
      {R"({"text":"a","note":7})",
       error("invalid args `note` for command `echo`: invalid type: integer `7`, expected a "
             "string")},
      {R"({"text":"a","note":null})", ok(R"({"text":"a"})")},
      {R"({"text":"a","headers":"x"})",
       error("invalid args `headers` for command `echo`: invalid type: string \"x\", expected "
             "a map")},
      {R"({"text":"a","headers":{"k":1}})",
       error("invalid args `headers` for command `echo`: invalid type: integer `1`, expected "
             "a string")},
      {R"({"text":"a","headers":{"k":"v"}})", ok(R"({"headers":{"k":"v"},"text":"a"})")},
      {R"([1,2])",
       error("invalid args for command `echo`: invalid type: sequence, expected a map")},
      {R"("text")",
       error("invalid args for command `echo`: invalid type: string \"text\", expected a map")},
  };
  // The expected dumps list keys sorted ("headers" before "text"), as nlohmann::json's default
  // object type keeps keys in order.
  for (const auto& [args, expected] : cases) {
    EXPECT_EQ(call("echo", nlohmann::json::parse(args)), expected) << args;
  }
}

// Page messages carry "cmd" and "args". A missing args is read as no arguments, so echo reports
// its missing key. A non-string cmd, a missing cmd, a non-object message and broken JSON all give
// the same "invalid command message". The ACL still applies to parsed messages.
TEST_F(DispatcherTest, ReadsMessagesOfThePageSide) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"cmd":"echo","args":{"text":"ü"}})", ok(R"({"text":"ü"})")},
      {R"({"cmd":"echo"})", error("command echo missing required key text")},
      {R"({"cmd":"window.close","args":{}})", error("Command window.close not allowed by ACL")},
      {R"({"cmd":5,"args":{}})", error("invalid command message")},
      {R"({"args":{}})", error("invalid command message")},
      {R"([1])", error("invalid command message")},
      {R"({"cmd":)", error("invalid command message")},
  };
  for (const auto& [message, expected] : cases) {
    Captured captured;
    dispatcher_.dispatch_message(message, kApp, captured.reply());
    EXPECT_EQ(captured.result.value_or("no answer"), expected) << message;
  }
}

// grants needs the full dotted name: the bare service name, the name with only a trailing dot, the
// empty string and gh_fetch are all refused.
TEST(AccessListTest, GrantsTheOpenUrlServiceAndReadOnlyQueriesOnly) {
  const AccessList list = default_access_list();
  for (const char* granted : {"launcher.open_url", "launcher.show_in_folder", "window.title",
                              "window.inner_size", "webview.toggle_devtools", "resource.close"}) {
    EXPECT_TRUE(list.grants(granted, kApp)) << granted;
  }
  for (const char* refused :
       {"window.close", "window.set_size", "window.start_dragging", "window.minimize",
        "window.set_fullscreen", "webview.navigate", "launcher", "launcher.", "gh_fetch", ""}) {
    EXPECT_FALSE(list.grants(refused, kApp)) << refused;
  }
  // The scope patterns must match in exactly this order.
  EXPECT_EQ(list.url_scope().patterns(),
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

}  // namespace
}  // namespace velkin::shell

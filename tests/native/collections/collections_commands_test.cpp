// The two collections commands as the program wires them: through the dispatcher with the
// program's access list, only for the main window's pages of the app origin, with the file
// work on the runtime's threads and the replies on the main thread.
#include "collections/collections_commands.h"

#include <gtest/gtest.h>

#include <regex>

#include "app/app_commands.h"
#include "collections_fixture.h"
#include "platform/platform.h"
#include "relay/relay.h"
#include "shell/access_list.h"
#include "test_support.h"
#include "velkin/build_constants.h"

namespace velkin::collections {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using shell::testing::Captured;
using shell::testing::error;
using shell::testing::ManualMainQueue;
using shell::testing::ok;
using testing::document;

// Runs the collections commands end to end through a dispatcher that uses the program's default
// access list and the app command handler. The store is rooted in a temporary folder. The runtime
// posts every main-thread task into a manual queue, so a reply exists only after call() pumps that
// queue. The relay points at a loopback port. The tests cover the read/write revision rule, the
// refusal of malformed arguments, and the refusal of callers from another origin or window.
class CollectionsCommandsTest : public ::testing::Test {
 protected:
  CollectionsCommandsTest()
      : runtime_([this](std::function<void()> task) { queue_.post(std::move(task)); }),
        dispatcher_(shell::default_access_list()) {
    relay::RelayOptions options = relay::production_options();
    options.base_url = "https://127.0.0.1:9";  // never called here
    dispatcher_.set_command_handler(app::app_command_handler(
        runtime_, std::make_shared<relay::Relay>(options), nullptr,
        std::make_shared<CollectionsStore>(folder(), platform::make_store_files())));
  }
  // The destructor body runs before any member is destroyed, so the runtime is shut down while
  // queue_ and temp_ still exist and no file task outlives its folder or queue.
  ~CollectionsCommandsTest() override { runtime_.shutdown(std::chrono::seconds(10)); }

  // The fixture never creates this folder, and only a successful write makes it. The refusal tests
  // rely on its absence as proof that nothing was written.
  fs::path folder() const { return temp_.path() / "velkin-fonts"; }

  // The default caller is the main window of the app origin, which is the one pairing the access
  // list admits.
  std::string call(const std::string& name, const json& args,
                   const shell::CallerContext& caller = {"main", std::string(build::kAppOrigin)}) {
    Captured captured;
    dispatcher_.dispatch(name, args, caller, captured.reply());
    // If no reply arrives within 30 seconds, value_or yields "no answer", so the test fails with a
    // readable mismatch instead of hanging.
    queue_.run_until([&] { return captured.result.has_value(); }, std::chrono::seconds(30));
    return captured.result.value_or("no answer");
  }

  testing::TempFolder temp_;
  ManualMainQueue queue_;
  shell::Runtime runtime_;
  shell::Dispatcher dispatcher_;
};

TEST_F(CollectionsCommandsTest, ReadWriteAndTheRevisionRule) {
  // An empty store reads as a null document at revision 0.
  EXPECT_EQ(call("collections_read", json::object()),
            ok(R"({"document":null,"moved_aside":null,"revision":0})"));
  EXPECT_EQ(call("collections_write", {{"revision", 0}, {"document", document(0, {"Arvo"})}}),
            ok(R"({"revision":1})"));
  // Null arguments are accepted like an empty object. The stored document shows revision 1
  // although document(0, ...) carried 0, because the store writes its new revision into the
  // document.
  EXPECT_EQ(call("collections_read", nullptr),
            ok(R"({"document":{"collections":[],"revision":1,"starred":["Arvo"],"version":1},)"
               R"("moved_aside":null,"revision":1})"));
  // A second window that read before the first wrote.
  EXPECT_EQ(call("collections_write", {{"revision", 0}, {"document", document(0, {"Inter"})}}),
            error("stale revision"));
  // Writing with the current revision 1 succeeds and moves the revision to 2.
  EXPECT_EQ(call("collections_write", {{"revision", 1}, {"document", document(1, {"Inter"})}}),
            ok(R"({"revision":2})"));

  // A truncated file is renamed to collections.broken- plus eight digits, a dash and six digits.
  // The read then reports that name and starts again from a null document at revision 0.
  testing::write_text(folder() / "collections.json", "{");
  const std::string moved = call("collections_read", json::object());
  EXPECT_TRUE(std::regex_match(
      moved,
      std::regex(R"(ok \{"document":null,"moved_aside":"collections\.broken-\d{8}-\d{6}\.json",)"
                 R"("revision":0\})")))
      << moved;
}

// Covers each stage of refusal for the write command: the argument type, a missing key, a document
// sent as text instead of an object, and a bad member inside the document.
TEST_F(CollectionsCommandsTest, RefusalsOfTheWriteCommand) {
  const struct {
    json args;
    std::string reply;
  } cases[] = {
      {json::array(),
       "invalid args for command `collections_write`: invalid type: sequence, expected a map"},
      {{{"document", document(0, {})}}, "command collections_write missing required key revision"},
      {{{"revision", 0}, {"document", document(0, {"Arvo"}).dump()}},
       "invalid document: the document must be an object"},
      {{{"revision", 0}, {"document", document(0, {"Arvo", 1})}},
       "invalid document: starred[1] must be a family name of 1 to 200 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(call("collections_write", c.args), error(c.reply));
  }
  // Read accepts a map or null, but refuses a string with the same wording that write uses.
  EXPECT_EQ(call("collections_read", "x"),
            error("invalid args for command `collections_read`: invalid type: string \"x\", "
                  "expected a map"));
  // None of the refused calls created the store's folder.
  EXPECT_FALSE(fs::exists(folder()));
}

// The access list checks both the origin and the window label. The literal "null" origin is
// refused like a foreign one, and so is the app origin from a window other than main.
TEST_F(CollectionsCommandsTest, PagesOfAnotherOriginOrWindowAreRefused) {
  const shell::CallerContext callers[] = {
      {"main", "https://evil.example"},
      {"main", "null"},
      {"second", std::string(build::kAppOrigin)},
  };
  for (const auto& caller : callers) {
    SCOPED_TRACE(caller.window_label + " " + caller.origin);
    EXPECT_EQ(call("collections_read", json::object(), caller),
              error("Command collections_read not allowed by ACL"));
    EXPECT_EQ(
        call("collections_write", {{"revision", 0}, {"document", document(0, {"Arvo"})}}, caller),
        error("Command collections_write not allowed by ACL"));
  }
  // Because the folder does not exist, the write step was never reached for any refused caller.
  EXPECT_FALSE(fs::exists(folder())) << "nothing written";
}

}  // namespace
}  // namespace velkin::collections

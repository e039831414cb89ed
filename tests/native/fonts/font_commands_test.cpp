// The page's font commands: argument checks, replies, and a second call for a family whose
// install is still running.
#include "fonts/font_commands.h"

#include <gtest/gtest.h>

#include <chrono>

#include "fonts_fixture.h"
#include "relay/file_fetch.h"
#include "shell/runtime.h"
#include "test_support.h"

namespace velkin::fonts {
namespace {

namespace fs = std::filesystem;
using shell::testing::Captured;
using shell::testing::ManualMainQueue;

// Font system that only remembers the names it was given; it checks no files.
class NoSystem final : public FontSystem {
 public:
  explicit NoSystem(fs::path folder) : folder_(std::move(folder)) {}
  fs::path fonts_folder() const override { return folder_; }
  std::optional<std::string> add(const PlacedFamily& family) override {
    added.insert(family.name);
    return std::nullopt;
  }
  void remove(const PlacedFamily& family) override { added.erase(family.name); }
  void changed() override {}
  std::set<std::string, std::less<>> families() override { return added; }
  std::set<std::string, std::less<>> added;

 private:
  fs::path folder_;
};

class FontCommandsTest : public ::testing::Test {
 protected:
  // Runtime work is posted onto a manual queue that only runs when the test pumps it, so replies
  // arrive only inside wait_for.
  FontCommandsTest()
      : backend_(testing::start_font_backend()),
        runtime_([this](std::function<void()> f) { queue_.post(std::move(f)); }) {
    InstallerOptions options;
    // Every file waits until the test lets the server go on.
    options.source = backend_->base_url() + "/files-fault/stall/";
    options.fetch.ca_pem = backend_->ca_pem();
    shell::CommandTable table;
    add_font_commands(
        table, runtime_,
        std::make_shared<FontInstaller>(testing::test_catalogue,
                                        std::make_shared<NoSystem>(temp_.path()), options));
    handler_ = shell::table_handler(std::move(table));
  }
  // Shutdown runs before the members are destroyed. Running installs get up to five seconds to end
  // while the queue and backend still exist.
  ~FontCommandsTest() override { runtime_.shutdown(std::chrono::seconds(5)); }

  // Sends one command and pumps the queue until its reply arrives. The result is the reply text
  // the page would get.
  std::string call(const std::string& name, const nlohmann::json& args) {
    Captured captured;
    handler_(name, args, captured.reply());
    wait_for(captured);
    return *captured.result;
  }
  void wait_for(const Captured& captured) {
    // Gives up after 15 seconds, and the assertion records the missing reply.
    queue_.run_until([&] { return captured.result.has_value(); }, std::chrono::seconds(15));
    ASSERT_TRUE(captured.result.has_value());
  }
  // A separate fetch to the release route lets the stalled file downloads go on. Its size limit
  // only bounds the reply of this call.
  void release_server() {
    relay::FileFetchOptions options;
    options.ca_pem = backend_->ca_pem();
    options.size_limit = 1000;
    relay::fetch_file(backend_->base_url() + "/fault/release?id=files", options);
  }

  std::unique_ptr<velkin::testing::HttpsBackend> backend_;
  testing::TempFolder temp_;
  ManualMainQueue queue_;
  shell::Runtime runtime_;
  shell::CommandHandler handler_;
};

TEST_F(FontCommandsTest, ArgumentsAreCheckedBeforeAnyWork) {
  const struct {
    std::string command;
    nlohmann::json args;
    std::string reply;
  } cases[] = {
      {"font_install", nlohmann::json::object(),
       "error command font_install missing required key family"},
      {"font_remove", nullptr, "error command font_remove missing required key family"},
      {"font_install",
       {{"family", 5}},
       "error invalid args `family` for command `font_install`: invalid type: integer `5`, "
       "expected a string"},
      {"font_install", {{"family", "../../.bashrc"}}, "error Ungültiger Familienname."},
      {"font_remove", {{"family", "C:\\Windows"}}, "error Ungültiger Familienname."},
      {"font_list", "Arvo",
       "error invalid args for command `font_list`: invalid type: string \"Arvo\", expected a map"},
      {"font_install", {{"family", "Nope"}}, "error „Nope“ steht nicht im Katalog."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    EXPECT_EQ(call(c.command, c.args), c.reply);
  }
  // No task was started for any of these calls: every reply came from checks made before any work.
  EXPECT_EQ(runtime_.running(), 0u);
}

TEST_F(FontCommandsTest, SecondCallForABusyFamilyIsRefusedAndTheFirstEndsWell) {
  Captured first;
  // Started but not awaited. Its files stall on the server, so the family stays busy.
  handler_("font_install", {{"family", "Arvo"}}, first.reply());
  // While the first waits for the server, the same family is refused at once; another is not.
  EXPECT_EQ(call("font_install", {{"family", "Arvo"}}),
            "error „Arvo“ wird gerade installiert oder entfernt.");
  EXPECT_EQ(call("font_remove", {{"family", "Arvo"}}),
            "error „Arvo“ wird gerade installiert oder entfernt.");
  // The refusals above neither ended nor answered the first install.
  EXPECT_FALSE(first.result.has_value());
  release_server();
  wait_for(first);
  EXPECT_EQ(*first.result, R"(ok {"available":true,"family":"Arvo","owned":true})");
  // After the install the family is both owned and available; after removal both lists are empty.
  EXPECT_EQ(call("font_list", nullptr), R"(ok {"available":["Arvo"],"owned":["Arvo"]})");
  EXPECT_EQ(call("font_remove", {{"family", "Arvo"}}),
            R"(ok {"available":false,"family":"Arvo","owned":false})");
  EXPECT_EQ(call("font_list", nlohmann::json::object()), R"(ok {"available":[],"owned":[]})");
}

}  // namespace
}  // namespace velkin::fonts

// The open-URL service with stand-ins for the desktop's default programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/dispatcher.h"
#include "shell/open_url_service.h"
#include "test_support.h"

namespace velkin::shell {
namespace {

using testing::Captured;
using testing::error;
using testing::ok;

// Keeps the hand-off open until the test finishes it, like the desktop does.
class HeldLauncher : public Launcher {
 public:
  // The Done callback is kept in pending instead of being called, so the test decides when the
  // hand-off ends and with which result.
  void open(const std::string& uri, Done done) override {
    opened.push_back(uri);
    pending.push_back(std::move(done));
  }
  std::vector<std::string> opened;
  std::vector<Done> pending;
};

// Returns "no answer" when the handler has not replied by the time it returns; this is only used
// for calls that answer at once.
std::string call(const CommandHandler& handler, const std::string& command,
                 const nlohmann::json& args) {
  Captured captured;
  handler(command, args, captured.reply());
  return captured.result.value_or("no answer");
}

// Each address goes to the launcher unchanged, with query, fragment and percent escapes. The call
// stays unanswered until its Done is called, and then answers ok("null").
TEST(OpenUrlTest, HandsTheAddressOverAsGivenAndAnswersOnceTheSystemTookIt) {
  auto launcher = std::make_shared<HeldLauncher>();
  const CommandHandler handler = open_url_handler(launcher, default_url_scope());
  const std::vector<std::string> addresses = {
      "https://fonts.google.com/specimen/Roboto?x=1#top", "http://127.0.0.1:8080/",
      "mailto:info@korvanta.de?subject=Hallo%20Welt", "tel:+49301234567",
      "https://velkin.localhost/velkin-fonts/index.html"};
  for (const auto& address : addresses) {
    Captured captured;
    handler("open_url", {{"url", address}}, captured.reply());
    EXPECT_FALSE(captured.result) << "answered before the system took " << address;
    // back() is the callback this pass just added, since each address adds exactly one.
    launcher->pending.back()(std::nullopt);
    EXPECT_EQ(captured.result.value_or("no answer"), ok("null"));
  }
  // The launcher saw the addresses in call order with no changes.
  EXPECT_EQ(launcher->opened, addresses);
}

TEST(OpenUrlTest, PassesTheSystemsRefusalOn) {
  auto launcher = std::make_shared<HeldLauncher>();
  const CommandHandler handler = open_url_handler(launcher, default_url_scope());
  Captured captured;
  handler("open_url", {{"url", "mailto:a@b.example"}}, captured.reply());
  // A string passed to Done becomes the error text word for word.
  launcher->pending.back()(std::string("Failed to find default application for URI Scheme mailto"));
  EXPECT_EQ(captured.result.value_or("no answer"),
            error("Failed to find default application for URI Scheme mailto"));
}

// Scheme matching is case sensitive and allows no leading space. The refusal quotes the address as
// given, even when it is empty.
TEST(OpenUrlTest, RefusesAddressesOutsideTheScopeWithoutAskingTheSystem) {
  auto launcher = std::make_shared<HeldLauncher>();
  const CommandHandler handler = open_url_handler(launcher, default_url_scope());
  for (const std::string address :
       {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/", "", "HTTPS://x.example/",
        "velkin://localhost/index.html", "data:text/html,hi", " https://x.example/",
        "smb://host/share"}) {
    EXPECT_EQ(call(handler, "open_url", {{"url", address}}),
              error("Not allowed to open url " + address))
        << address;
  }
  EXPECT_EQ(call(handler, "open_url", {{"url", 5}}),
            error("invalid args `url` for command `open_url`: invalid type: integer `5`, "
                  "expected a string"));
  EXPECT_EQ(call(handler, "open_url", nlohmann::json::object()),
            error("command open_url missing required key url"));
  // The not-found text puts the service name before the unknown command.
  EXPECT_EQ(call(handler, "open", {{"url", "https://x.example/"}}),
            error("Command launcher.open not found"));
  // No refused or malformed call reached the launcher.
  EXPECT_TRUE(launcher->opened.empty());
}

TEST(OpenUrlTest, ShowsTheFolderOfAnExistingFile) {
  auto launcher = std::make_shared<HeldLauncher>();
  const CommandHandler handler = open_url_handler(launcher, default_url_scope());
  // The space, umlaut and '#' in the folder name test the percent-encoding of the file URI handed
  // to the launcher.
  const auto dir = std::filesystem::temp_directory_path() / "velkin shell test ü#";
  std::filesystem::create_directories(dir);
  const auto file = dir / "Roboto.zip";
  std::ofstream(file) << "x";

  Captured shown;
  handler("show_in_folder", {{"path", file.string()}}, shown.reply());
  ASSERT_EQ(launcher->opened.size(), 1u);
  // The folder holding the file is opened, not the file itself.
  EXPECT_EQ(launcher->opened[0], file_uri(dir.string()));
  // The umlaut appears as its UTF-8 bytes %C3%BC and '#' as %23, so the fragment sign is not read
  // as a URL fragment.
  EXPECT_NE(launcher->opened[0].find("velkin%20shell%20test%20%C3%BC%23"), std::string::npos)
      << launcher->opened[0];
  launcher->pending.back()(std::nullopt);
  EXPECT_EQ(shown.result.value_or("no answer"), ok("null"));

  const std::string missing = (dir / "missing.zip").string();
  // A missing path is answered at once with an error and never reaches the launcher. An empty path
  // leaves two spaces in the text.
  EXPECT_EQ(call(handler, "show_in_folder", {{"path", missing}}),
            error("path " + missing + " does not exist"));
  EXPECT_EQ(call(handler, "show_in_folder", {{"path", ""}}), error("path  does not exist"));
  // Only the earlier valid call was handed to the launcher.
  EXPECT_EQ(launcher->opened.size(), 1u);
  std::filesystem::remove_all(dir);
}

// The service carries its name, a page script that refers to launcher.open_url, and a callable
// handle.
TEST(OpenUrlTest, ServiceCarriesItsNameAndLinkHandler) {
  const Service service = open_url_service(std::make_shared<HeldLauncher>(), default_url_scope());
  EXPECT_EQ(service.name, "launcher");
  EXPECT_NE(service.page_script.find("launcher.open_url"), std::string::npos);
  EXPECT_TRUE(service.handle);
}

}  // namespace
}  // namespace velkin::shell

// The font installer's platform-neutral part against the loopback HTTPS backend serving the
// generated test font repository, with a stand-in for the platform's font system.
#include "fonts/font_installer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "fonts_fixture.h"
#include "relay/file_fetch.h"

namespace velkin::fonts {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempFolder;

// Keeps what add() and remove() were told; the system "has" the added families and `others`.
class FakeSystem final : public FontSystem {
 public:
  explicit FakeSystem(fs::path folder) : folder_(std::move(folder)) {}
  fs::path fonts_folder() const override { return folder_; }
  // Fails with add_error when it is set. Otherwise every font must already be on disk when
  // registration is asked for.
  std::optional<std::string> add(const PlacedFamily& family) override {
    if (add_error) return add_error;
    for (const auto& font : family.fonts) EXPECT_TRUE(fs::is_regular_file(font)) << font;
    added.insert(family.name);
    return std::nullopt;
  }
  void remove(const PlacedFamily& family) override {
    // Fonts only: the licence is no font to unregister.
    for (const auto& font : family.fonts) EXPECT_EQ(font.extension(), ".ttf") << font;
    added.erase(family.name);
  }
  void changed() override { ++changes; }
  // The system's families are the preset others plus those added, so a catalogue family in others
  // looks installed from elsewhere.
  std::set<std::string, std::less<>> families() override {
    auto all = others;
    all.insert(added.begin(), added.end());
    return all;
  }

  std::set<std::string, std::less<>> added;
  std::set<std::string, std::less<>> others{"DejaVu Sans"};
  std::optional<std::string> add_error;
  int changes = 0;

 private:
  fs::path folder_;
};

class FontInstallerTest : public ::testing::Test {
 protected:
  // One backend serves the whole suite; the raw pointer taken from the unique_ptr is freed in
  // TearDownTestSuite.
  static void SetUpTestSuite() { backend_ = testing::start_font_backend().release(); }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }

  // A new fake system for each test, rooted in that test's temporary folder.
  void SetUp() override { system_ = std::make_shared<FakeSystem>(temp_.path() / "fonts"); }

  // Options for one route of the backend. The route chooses normal files, a missing folder or a
  // fault mode.
  InstallerOptions options(const std::string& route = "/files/") const {
    InstallerOptions o;
    o.source = backend_->base_url() + route;
    o.fetch.ca_pem = backend_->ca_pem();
    o.fetch.connect_timeout = std::chrono::seconds(5);
    return o;
  }
  std::unique_ptr<FontInstaller> installer(InstallerOptions o) const {
    return std::make_unique<FontInstaller>(testing::test_catalogue, system_, std::move(o));
  }
  fs::path own() const { return temp_.path() / "fonts" / kOwnFolder; }
  // Every entry below the program's folder, as relative paths.
  std::set<std::string> own_entries() const {
    std::set<std::string> out;
    std::error_code ec;
    // Errors end the walk quietly, so a missing own folder gives an empty set rather than an
    // exception.
    for (fs::recursive_directory_iterator it(own(), ec), end; !ec && it != end; it.increment(ec)) {
      out.insert(fs::relative(it->path(), own()).generic_string());
    }
    return out;
  }

  static velkin::testing::HttpsBackend* backend_;
  TempFolder temp_;
  std::shared_ptr<FakeSystem> system_;
};

velkin::testing::HttpsBackend* FontInstallerTest::backend_ = nullptr;

TEST_F(FontInstallerTest, InstallPlacesFontsAndLicenceAndRemovalTakesThemAway) {
  struct Case {
    std::string family, folder;
    std::vector<std::string> files;  // fonts, then the licence if there is one
  };
  const std::vector<Case> cases = {
      {"Arvo",
       "ofl/arvo",
       {"Arvo-Regular.ttf", "Arvo-Italic.ttf", "Arvo-Bold.ttf", "Arvo-BoldItalic.ttf", "OFL.txt"}},
      {"Roboto",
       "apache/roboto",
       {"Roboto[wdth,wght].ttf", "Roboto-Italic[wdth,wght].ttf", "LICENSE.txt"}},
      {"Ubuntu Mono",
       "ufl/ubuntumono",
       {"UbuntuMono-Regular.ttf", "UbuntuMono-Italic.ttf", "UbuntuMono-Bold.ttf",
        "UbuntuMono-BoldItalic.ttf", "UFL.txt"}},
      // Its repository folder has no licence: installed like the ZIP, without one.
      {"Sunflower",
       "ofl/sunflower",
       {"Sunflower-Light.ttf", "Sunflower-Medium.ttf", "Sunflower-Bold.ttf"}},
  };
  auto install = installer(options());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    ASSERT_EQ(install->install(c.family), std::nullopt);
    // Files land in a folder named after the last part of the repository path, for example arvo
    // for ofl/arvo.
    const fs::path folder = own() / fs::path(c.folder).filename();
    std::set<std::string> expected{
        fs::path(c.folder).filename().string(),
        fs::path(c.folder).filename().string() + "/" + std::string(kMarkerFile)};
    for (const auto& file : c.files) {
      expected.insert(fs::path(c.folder).filename().string() + "/" + file);
      // Each placed file must match the repository's file byte for byte.
      EXPECT_EQ(read_text(folder / file), read_text(testing::repo_root() / c.folder / file))
          << file;
    }
    EXPECT_TRUE(system_->added.count(c.family));
    EXPECT_TRUE(install->available(c.family));
    const auto listing = install->list();
    EXPECT_EQ(listing.owned, std::vector<std::string>{c.family});
    EXPECT_EQ(listing.available,
              std::vector<std::string>{c.family});  // "DejaVu Sans" is no catalogue family

    // A second install finds it in place and fetches nothing new.
    EXPECT_EQ(install->install(c.family), std::nullopt);

    // Removal must leave the own folder empty, marker and licence included.
    ASSERT_EQ(install->remove(c.family), std::nullopt);
    EXPECT_EQ(own_entries(), std::set<std::string>{});
    EXPECT_FALSE(system_->added.count(c.family));
    EXPECT_TRUE(install->list().owned.empty());
  }
  // Four families, each installed and removed, should report a change to the system at least twice
  // each.
  EXPECT_GE(system_->changes, 8);
}

// Each fault: a clear text, nothing of the family left, another installed family untouched.
TEST_F(FontInstallerTest, FaultsLeaveNothingBehind) {
  struct Case {
    std::string what, family, route;
    std::string expected;  // part of the failure text
    std::size_t size_limit = 0;
    std::optional<std::errc> write_fault = std::nullopt;
    int fault_after = 0;  // files written before the fault
    bool untrusted = false;
  };
  const std::vector<Case> cases = {
      {"unknown family", "Comic Nonexistent", "/files/",
       "„Comic Nonexistent“ steht nicht im Katalog."},
      {"path characters", "../ofl/arvo", "/files/", "Ungültiger Familienname."},
      {"path separator", "ofl/arvo", "/files/", "Ungültiger Familienname."},
      {"backslash", "Arvo\\..", "/files/", "Ungültiger Familienname."},
      {"control character", "Arvo\n", "/files/", "Ungültiger Familienname."},
      {"empty name", "", "/files/", "Ungültiger Familienname."},
      {"404", "Arvo", "/files/nowhere/",
       "Das Schriftenarchiv hat „Arvo-Regular.ttf“ nicht geliefert (HTTP 404)."},
      {"not a font", "Arvo", "/files-fault/html/", "„Arvo-Regular.ttf“ ist keine Schriftdatei."},
      {"connection cut mid-file", "Arvo", "/files-fault/reset/",
       "Das Schriftenarchiv hat nicht oder nicht vollständig geantwortet."},
      {"oversized, announced", "Arvo", "/files/",
       "„Arvo-Regular.ttf“ ist zu groß für eine Schriftdatei.", 200},
      {"oversized, not announced", "Arvo", "/files-fault/chunked/",
       "„Arvo-Regular.ttf“ ist zu groß für eine Schriftdatei.", 200},
      {"untrusted server", "Arvo", "/files/",
       "Das Schriftenarchiv hat nicht oder nicht vollständig geantwortet.", 0, std::nullopt, 0,
       true},
      {"disk full at once", "Arvo", "/files/", "Auf dem Datenträger ist nicht genug Platz.", 0,
       std::errc::no_space_on_device},
      {"disk full after two files", "Arvo", "/files/", "Auf dem Datenträger ist nicht genug Platz.",
       0, std::errc::no_space_on_device, 2},
      {"read-only folder", "Arvo", "/files/", "Der Schriftenordner ist nicht beschreibbar.", 0,
       std::errc::read_only_file_system},
      {"no permission", "Arvo", "/files/", "Der Schriftenordner ist nicht beschreibbar.", 0,
       std::errc::permission_denied, 3},
  };
  // Ballet is installed first as a bystander. Every failing case must leave its files and its
  // registration as they were.
  ASSERT_EQ(installer(options())->install("Ballet"), std::nullopt);
  const std::string ballet = read_text(own() / "ballet/Ballet[opsz].ttf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallerOptions o = options(c.route);
    // Only the two oversized cases set a limit, of 200 bytes; the others pass 0.
    o.fetch.size_limit = c.size_limit;
    if (c.untrusted) o.fetch.ca_pem = backend_->other_ca_pem();
    // The writer lets fault_after files through the real write and fails every later one. With 2,
    // the first two files are written and the third fails.
    if (c.write_fault) {
      o.write_file = [fault = *c.write_fault, left = c.fault_after](
                         const fs::path& path, std::string_view bytes) mutable {
        if (left-- > 0) return write_whole_file(path, bytes);
        return std::make_error_code(fault);
      };
    }
    const auto failure = installer(std::move(o))->install(c.family);
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find(c.expected), std::string::npos) << *failure;
    // Cases refused at the name check, or for a name not in the catalogue, get only their own
    // message. All other cases must start with the family's not-installed sentence.
    if (!c.family.empty() && c.family != "Comic Nonexistent" &&
        c.what.find("path") == std::string::npos && c.what != "backslash" &&
        c.what != "control character") {
      EXPECT_EQ(failure->rfind("„" + c.family + "“ wurde nicht installiert. ", 0), 0u) << *failure;
    }
    // Only Ballet's four entries may remain: the failed family's folder, and any files written
    // before the fault, are gone.
    std::set<std::string> entries = own_entries();
    EXPECT_EQ(entries, (std::set<std::string>{"ballet", "ballet/Ballet[opsz].ttf", "ballet/OFL.txt",
                                              "ballet/" + std::string(kMarkerFile)}));
    EXPECT_EQ(read_text(own() / "ballet/Ballet[opsz].ttf"), ballet);
    EXPECT_EQ(system_->added, (std::set<std::string, std::less<>>{"Ballet"}));
  }
}

TEST_F(FontInstallerTest, RefusesFoldersAndFamiliesThatAreNotItsOwn) {
  auto install = installer(options());
  // A folder of the same name that the program did not make stays as it is.
  fs::create_directories(own() / "arvo");
  { std::ofstream(own() / "arvo/mine.ttf") << "the user's own"; }
  auto failure = install->install("Arvo");
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("gehört nicht zu Velkin Fonts"), std::string::npos) << *failure;
  // The refused install left the user's folder exactly as it was.
  EXPECT_EQ(own_entries(), (std::set<std::string>{"arvo", "arvo/mine.ttf"}));
  EXPECT_EQ(install->remove("Arvo"),
            "„Arvo“ wurde nicht von Velkin Fonts installiert; nur selbst installierte Familien "
            "werden entfernt.");
  EXPECT_EQ(read_text(own() / "arvo/mine.ttf"), "the user's own");
  EXPECT_TRUE(install->list().owned.empty());

  // A family the system has from elsewhere: neither installed again nor removed.
  system_->others.insert("Molle");
  // A family the system already has is refused instead of being installed a second time.
  failure = install->install("Molle");
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure,
            "„Molle“ wurde nicht installiert. Die Familie ist auf diesem System schon vorhanden.");
  EXPECT_TRUE(install->remove("Molle")->find("nicht von Velkin Fonts installiert") !=
              std::string::npos);
  EXPECT_EQ(install->list().available, std::vector<std::string>{"Molle"});
  EXPECT_TRUE(install->list().owned.empty());

  // A marker that names another family does not make the folder that family's.
  ASSERT_EQ(install->install("Buda"), std::nullopt);
  EXPECT_TRUE(install->remove("Miama")->find("nicht von Velkin Fonts installiert") !=
              std::string::npos);
  // Buda's files survive the refused removal.
  EXPECT_TRUE(fs::exists(own() / "buda/Buda-Light.ttf"));
}

TEST_F(FontInstallerTest, RemovalTakesOnlyTheFilesItPutThere) {
  auto install = installer(options());
  ASSERT_EQ(install->install("Montserrat"), std::nullopt);
  { std::ofstream(own() / "montserrat/notes.txt") << "kept"; }
  // Removal deletes only the files it placed, so the added notes keep the folder in place.
  ASSERT_EQ(install->remove("Montserrat"), std::nullopt);
  EXPECT_EQ(own_entries(), (std::set<std::string>{"montserrat", "montserrat/notes.txt"}));
  // A marker whose list is changed to point elsewhere is not followed.
  ASSERT_EQ(install->install("Ballet"), std::nullopt);
  {
    // Rewrites the marker so that its file list points into another family's folder.
    std::ofstream(own() / "ballet" / kMarkerFile)
        << R"({"family":"Ballet","files":["../montserrat/notes.txt"]})";
  }
  // Removal refuses instead of deleting a file outside the family's folder.
  EXPECT_NE(install->remove("Ballet"), std::nullopt);
  EXPECT_TRUE(fs::exists(own() / "montserrat/notes.txt"));
}

TEST_F(FontInstallerTest, FailedRegistrationTakesTheFilesAwayAgain) {
  system_->add_error = "Die Schriften konnten nicht angemeldet werden.";
  // When registration fails, the files already placed are removed again, leaving the own folder
  // empty.
  EXPECT_EQ(installer(options())->install("Arvo"),
            "„Arvo“ wurde nicht installiert. Die Schriften konnten nicht angemeldet werden.");
  EXPECT_EQ(own_entries(), std::set<std::string>{});
}

TEST(FontSignature, KnowsTrueTypeAndOpenTypeOnly) {
  // Twelve zero bytes bring each candidate to 16 bytes. The check judges the leading four, and the
  // bare four-byte OTTO below fails for its length.
  const std::string pad(12, '\0');
  EXPECT_TRUE(has_font_signature(std::string("\0\1\0\0", 4) + pad));
  EXPECT_TRUE(has_font_signature("OTTO" + pad));
  EXPECT_TRUE(has_font_signature("true" + pad));
  EXPECT_TRUE(has_font_signature("ttcf" + pad));
  EXPECT_FALSE(has_font_signature("wOF2" + pad));  // a web font, not installable
  EXPECT_FALSE(has_font_signature("<!doctype html>"));
  EXPECT_FALSE(has_font_signature("OTTO"));  // too short for a table directory
}

}  // namespace
}  // namespace velkin::fonts

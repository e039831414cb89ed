// The Windows font system under Wine: install a family from the loopback HTTPS backend that
// scripts/test-windows.sh starts (VELKIN_TEST_BACKEND, VELKIN_TEST_CERTS; it serves the
// generated test font repository under /files/) into this prefix's per-user fonts folder, see
// the registration and the system's font list, remove it again; a failed install leaves no file
// and no registration.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "fonts/font_installer.h"
#include "platform/platform.h"
#include "test_support.h"

namespace velkin::fonts {
namespace {

namespace fs = std::filesystem;

using windows_testing::environment;
using windows_testing::read_file;

std::shared_ptr<const FontCatalogue> test_catalogue() {
  const fs::path src = VELKIN_SOURCE_DIR;
  return std::make_shared<const FontCatalogue>(
      FontCatalogue::parse(read_file(src / "tests/fixtures/catalogues/test-catalogue.json"),
                           read_file(src / "tools/catalogue_builder/catalogue_format.json")));
}

// The registered path of a value under the per-user fonts key, empty when there is none.
std::wstring registered(const std::wstring& name) {
  wchar_t path[MAX_PATH] = {};
  DWORD size = sizeof path;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
                   name.c_str(), RRF_RT_REG_SZ, nullptr, path, &size) != ERROR_SUCCESS) {
    return {};
  }
  return path;
}

class WindowsFontSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    if (environment("VELKIN_TEST_BACKEND").empty()) GTEST_SKIP() << "no loopback backend";
  }
  InstallerOptions options(const std::string& route) const {
    InstallerOptions o;
    o.source = environment("VELKIN_TEST_BACKEND") + route;
    o.fetch.ca_pem = read_file(fs::path(environment("VELKIN_TEST_CERTS")) / "ca.pem");
    return o;
  }
};

TEST_F(WindowsFontSystem, InstallRegistersTheFamilyAndRemovalUndoesAll) {
  auto system = platform::make_font_system();
  const fs::path folder = system->fonts_folder() / kOwnFolder / "arvo";
  FontInstaller installer(test_catalogue, system, options("/files/"));
  ASSERT_FALSE(installer.available("Arvo"));

  ASSERT_EQ(installer.install("Arvo"), std::nullopt);
  for (const char* file : {"Arvo-Regular", "Arvo-Italic", "Arvo-Bold", "Arvo-BoldItalic"}) {
    const fs::path font = folder / (std::string(file) + ".ttf");
    EXPECT_TRUE(fs::is_regular_file(font)) << file;
    EXPECT_EQ(registered(fs::path(file).wstring() + L" (TrueType)"), font.wstring()) << file;
  }
  EXPECT_TRUE(fs::is_regular_file(folder / "OFL.txt"));
  EXPECT_TRUE(installer.available("Arvo"));
  EXPECT_EQ(installer.list().owned, std::vector<std::string>{"Arvo"});

  ASSERT_EQ(installer.remove("Arvo"), std::nullopt);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(registered(L"Arvo-Regular (TrueType)"), L"");
  EXPECT_FALSE(installer.available("Arvo"));
}

TEST_F(WindowsFontSystem, FailedInstallLeavesNoFileAndNoRegistration) {
  auto system = platform::make_font_system();
  const struct {
    const char* family;
    const char* route;
    const char* text;
    std::errc write_fault{};  // the first file write fails with this, when set
  } cases[] = {
      {"Buda", "/files/nowhere/", "(HTTP 404)"},
      {"Buda", "/files-fault/html/", "ist keine Schriftdatei."},
      {"Buda", "/files-fault/reset/", "nicht vollständig geantwortet."},
      {"Buda", "/files/", "Auf dem Datenträger ist nicht genug Platz.",
       std::errc::no_space_on_device},
      {"Buda", "/files/", "Der Schriftenordner ist nicht beschreibbar.",
       std::errc::permission_denied},
      {"..\\Buda", "/files/", "Ungültiger Familienname."},
      {"Comic Nonexistent", "/files/", "steht nicht im Katalog."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + c.route + " " + c.text);
    InstallerOptions o = options(c.route);
    if (c.write_fault != std::errc{}) {
      o.write_file = [fault = c.write_fault](const fs::path&, std::string_view) {
        return std::make_error_code(fault);
      };
    }
    const auto failure = FontInstaller(test_catalogue, system, o).install(c.family);
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find(c.text), std::string::npos) << *failure;
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(system->fonts_folder() / kOwnFolder, ec) || ec);
    EXPECT_EQ(registered(L"Buda-Light (TrueType)"), L"");
    EXPECT_FALSE(system->families().count("Buda"));
  }
}

}  // namespace
}  // namespace velkin::fonts

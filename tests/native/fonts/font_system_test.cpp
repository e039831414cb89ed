// The Linux font system: install a family from the loopback backend into a private
// $XDG_DATA_HOME, see it in fontconfig's list (asked through fc-list, as another program
// would), remove it again.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "fonts/font_installer.h"
#include "fonts_fixture.h"
#include "platform/platform.h"

namespace velkin::fonts {
namespace {

namespace fs = std::filesystem;

// The families fontconfig lists for a program started now with the same environment.
std::string fc_list_families() {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen("fc-list : family", "r"), pclose);
  if (!pipe) return out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  return out;
}

bool lists(const std::string& families, const std::string& family) {
  return ("\n" + families).find("\n" + family + "\n") != std::string::npos;
}

TEST(LinuxFontSystem, InstalledFamilyIsSeenByFontconfigAndGoneAfterRemoval) {
  auto backend = testing::start_font_backend();
  testing::TempFolder home;
  // The private folders must be set before anything asks for them (GLib keeps the first answer).
  setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
  auto system = platform::make_font_system();
  ASSERT_EQ(system->fonts_folder(), home.path() / "data/fonts");

  InstallerOptions options;
  options.source = backend->base_url() + "/files/";
  options.fetch.ca_pem = backend->ca_pem();
  FontInstaller installer(testing::test_catalogue, system, options);
  ASSERT_FALSE(lists(fc_list_families(), "Gothic A1"));
  EXPECT_TRUE(installer.list().owned.empty());

  ASSERT_EQ(installer.install("Gothic A1"), std::nullopt);
  EXPECT_TRUE(fs::is_regular_file(home.path() / "data/fonts/velkin-fonts/gothica1/OFL.txt"));
  EXPECT_TRUE(lists(fc_list_families(), "Gothic A1")) << fc_list_families();
  EXPECT_TRUE(installer.available("Gothic A1"));
  const auto listing = installer.list();
  EXPECT_EQ(listing.available, std::vector<std::string>{"Gothic A1"});
  EXPECT_EQ(listing.owned, std::vector<std::string>{"Gothic A1"});

  ASSERT_EQ(installer.remove("Gothic A1"), std::nullopt);
  EXPECT_FALSE(lists(fc_list_families(), "Gothic A1"));
  EXPECT_FALSE(installer.available("Gothic A1"));
  EXPECT_TRUE(fs::is_empty(home.path() / "data/fonts/velkin-fonts"));
}

}  // namespace
}  // namespace velkin::fonts

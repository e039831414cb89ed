// The table compiled from dist/ holds every file of the page folder, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "assets/app_scheme.h"
#include "velkin/build_constants.h"

namespace velkin::assets {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes, so line endings are compared unchanged.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each regular file under the dist folder must load under "/" plus its path relative to that
// folder, written with forward slashes, and decode to the same bytes.
TEST(CompiledTable, HoldsEveryFileOfThePageFolderAndNothingElse) {
  const fs::path root = VELKIN_DIST_DIR;
  const AssetTable& table = compiled_asset_table();
  std::set<std::string> on_disk;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    std::string key = "/" + item.path().lexically_relative(root).generic_string();
    on_disk.insert(key);
    std::optional<std::string> bytes = table.load(key);
    ASSERT_TRUE(bytes.has_value()) << key << " is missing from the compiled table";
    EXPECT_TRUE(*bytes == read_file(item.path())) << key << " does not round-trip";
  }
  // Comparing the two key sets also catches entries whose file no longer exists on disk.
  std::set<std::string> compiled;
  for (const AssetEntry& e : table.entries()) compiled.insert(std::string(e.key));
  EXPECT_EQ(compiled, on_disk) << "the table is stale: rebuild velkin_compiled_assets";
  // The compiled entries must already be in key order.
  EXPECT_TRUE(
      std::is_sorted(table.entries().begin(), table.entries().end(),
                     [](const AssetEntry& a, const AssetEntry& b) { return a.key < b.key; }));
}

// The root, the start page by name and an unknown path must each answer with the exact bytes of
// the dist folder's index.html, typed text/html.
TEST(CompiledTable, ServesTheStartPageForTheRootAndUnknownPaths) {
  const fs::path root = VELKIN_DIST_DIR;
  const std::string start_page = read_file(root / "index.html");
  // A missing index.html reads as an empty string, which this check stops before the body
  // comparisons.
  ASSERT_FALSE(start_page.empty());
  for (const char* url : {"velkin://localhost/", "velkin://localhost/index.html",
                          "velkin://localhost/no/such/asset"}) {
    SchemeResponse r = serve(compiled_asset_table(), url, build::kAppOrigin);
    EXPECT_EQ(r.status, 200) << url;
    EXPECT_EQ(r.content_type, "text/html") << url;
    EXPECT_EQ(r.body, start_page) << url;
  }
}

}  // namespace
}  // namespace velkin::assets

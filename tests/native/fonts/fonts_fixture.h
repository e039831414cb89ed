// What the font installer tests share: the generated test font repository served by the
// loopback HTTPS backend, the test catalogue, and a private folder per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fonts/font_catalogue.h"
#include "https_backend_process.h"

namespace velkin::fonts::testing {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline fs::path repo_root() {
  return fs::path(VELKIN_SOURCE_DIR) / "tests/fixtures/generated/font-repo";
}

// The test catalogue with the format's licence folders.
inline std::shared_ptr<const FontCatalogue> test_catalogue() {
  const fs::path src = VELKIN_SOURCE_DIR;
  return std::make_shared<const FontCatalogue>(
      FontCatalogue::parse(read_text(src / "tests/fixtures/catalogues/test-catalogue.json"),
                           read_text(src / "tools/catalogue_builder/catalogue_format.json")));
}

// One backend for a whole suite: making its certificates takes a while.
inline std::unique_ptr<velkin::testing::HttpsBackend> start_font_backend() {
  const fs::path src = VELKIN_SOURCE_DIR;
  const std::string make =
      "/usr/bin/python3 '" + (src / "tests/fixtures/make_test_fonts.py").string() + "'";
  if (std::system(make.c_str()) != 0) throw std::runtime_error("making the test fonts failed");
  return std::make_unique<velkin::testing::HttpsBackend>(repo_root());
}

// A fresh folder, removed at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    std::string templ = (fs::temp_directory_path() / "velkin-fonts-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace velkin::fonts::testing

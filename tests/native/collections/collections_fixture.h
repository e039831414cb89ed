// What the collections tests share: a private folder per test on every platform, documents of
// the stored format, and whole-file reads and writes.
#pragma once

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace velkin::collections::testing {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh folder, removed at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = fs::temp_directory_path() / ("velkin-collections-" + std::to_string(random()));
      if (fs::create_directory(path_)) return;
    }
    throw std::runtime_error("no temporary folder");
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A document of the format with `starred` and collections named "<name>" with `families`.
inline nlohmann::json document(std::uint64_t revision, nlohmann::json starred,
                               nlohmann::json collections = nlohmann::json::array()) {
  return {{"version", 1},
          {"revision", revision},
          {"starred", std::move(starred)},
          {"collections", std::move(collections)}};
}

}  // namespace velkin::collections::testing

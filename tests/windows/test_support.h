// What the suites that talk to the loopback backend of scripts/test-windows.sh read: the
// variables that name it (VELKIN_TEST_BACKEND, VELKIN_TEST_CERTS) and files whole.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velkin::windows_testing {

// The variable's value, empty when it is not set.
inline std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace velkin::windows_testing

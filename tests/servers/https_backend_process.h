// Runs the loopback HTTPS backend (https_backend.py) for a test or benchmark: makes a fresh
// test root and server certificate in a temporary folder, starts the server and stops it again.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace velkin::testing {

class HttpsBackend {
 public:
  // Throws std::runtime_error when the server cannot be started. `files`, when given, is the
  // folder served under /files/ (and /files-fault/).
  explicit HttpsBackend(const std::filesystem::path& files = {});
  ~HttpsBackend();
  HttpsBackend(const HttpsBackend&) = delete;
  HttpsBackend& operator=(const HttpsBackend&) = delete;

  int port_a() const { return port_a_; }  // 127.0.0.1, also reachable as localhost
  int port_b() const { return port_b_; }  // 127.0.0.2
  // "https://127.0.0.1:<port a>", no trailing "/".
  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_a_); }
  std::string url_b() const { return "https://127.0.0.2:" + std::to_string(port_b_); }
  std::string url_localhost() const { return "https://localhost:" + std::to_string(port_a_); }

  // The root that signed the server's certificate, and one that signed nothing it shows.
  const std::string& ca_pem() const { return ca_pem_; }
  const std::string& other_ca_pem() const { return other_ca_pem_; }
  std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }

 private:
  void stop();

  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_a_ = 0;
  int port_b_ = 0;
  std::string ca_pem_;
  std::string other_ca_pem_;
};

}  // namespace velkin::testing

// Fetches one whole file over HTTPS into memory, with the relay's connection settings: for the
// font files the program installs itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <variant>

namespace velkin::relay {

struct FileFetchOptions {
  // PEM root certificates; the only ones trusted.
  std::string ca_pem;
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // Bodies longer than this are refused, not cut.
  std::size_t size_limit = 0;
};

struct FileFetchFailure {
  enum class Kind {
    kTransfer,  // no connection, TLS refused, connection cut: `detail` says what
    kStatus,    // an answer other than 200: `status`
    kTooLarge,  // the body passed the size limit
  };
  Kind kind;
  long status = 0;
  std::string detail;
};

// The body of a GET of `url` (https only; at most 4 redirects, https only), or why not.
// Blocking: run it off the main thread.
std::variant<std::string, FileFetchFailure> fetch_file(const std::string& url,
                                                       const FileFetchOptions& options);

}  // namespace velkin::relay

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks), written straight into a
// caller's string so that large bodies are never copied on their way into a reply.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velkin::relay {

// Number of characters the encoding of `bytes` input bytes takes.
constexpr std::size_t base64_length(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// Encodes a byte stream piece by piece: append() as data arrives, finish() once at the end.
class Base64Writer {
 public:
  void append(std::string& out, std::string_view bytes);
  void finish(std::string& out);

 private:
  unsigned char carry_[2] = {0, 0};
  std::size_t carried_ = 0;
};

std::string base64_encode(std::string_view bytes);

}  // namespace velkin::relay

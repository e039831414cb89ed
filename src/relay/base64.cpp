/*
 * Encodes bytes to Base64 piece by piece. Base64Writer carries up to two bytes that did not fill a
 * triple from one append to the next and completes them with the next piece's first bytes. Whole
 * triples go through a table of character pairs, and finish pads the last one or two bytes with
 * "=". base64_encode runs a single append and finish into a string reserved to the exact length.
 */
#include "relay/base64.h"

#include <array>
#include <cstring>

namespace velkin::relay {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters per 12 input bits: half the table look-ups of the plain loop, which
// matters for bodies of tens of megabytes.
constexpr std::array<char, 8192> make_pairs() {
  // Entry i holds the two characters for the 12-bit value i, high six bits first; for example, i =
  // 65 gives "BB".
  std::array<char, 8192> pairs{};
  for (int i = 0; i < 4096; ++i) {
    pairs[2 * i] = kAlphabet[i >> 6];
    pairs[2 * i + 1] = kAlphabet[i & 0x3f];
  }
  return pairs;
}
constexpr std::array<char, 8192> kPairs = make_pairs();

inline void encode_triple_fast(const unsigned char* in, char* out) {
  // Three bytes form 24 bits, looked up as two 12-bit halves. For example, "Man" is 0x4D616E,
  // which splits into 0x4D6 ("TW") and 0x16E ("Fu").
  const unsigned v = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | in[2];
  std::memcpy(out, &kPairs[2 * (v >> 12)], 2);
  std::memcpy(out + 2, &kPairs[2 * (v & 0xfff)], 2);
}

inline void encode_triple(unsigned char a, unsigned char b, unsigned char c, char* out) {
  out[0] = kAlphabet[a >> 2];
  out[1] = kAlphabet[((a & 0x03) << 4) | (b >> 4)];
  out[2] = kAlphabet[((b & 0x0f) << 2) | (c >> 6)];
  out[3] = kAlphabet[c & 0x3f];
}

}  // namespace

void Base64Writer::append(std::string& out, std::string_view bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  // Complete a triple left over from the previous piece first.
  while (carried_ > 0 && carried_ < 3 && n > 0) {
    // With two bytes carried, the next byte completes a quad; with one, it is only stored.
    if (carried_ == 2) {
      const std::size_t at = out.size();
      out.resize(at + 4);
      encode_triple(carry_[0], carry_[1], *in, out.data() + at);
      carried_ = 0;
    } else {
      carry_[carried_++] = *in;
    }
    ++in;
    --n;
  }
  // Only whole triples of the remaining bytes are encoded here.
  const std::size_t triples = n / 3;
  if (triples > 0) {
    const std::size_t at = out.size();
    out.resize(at + triples * 4);
    char* dst = out.data() + at;
    for (std::size_t i = 0; i < triples; ++i, in += 3, dst += 4) {
      encode_triple_fast(in, dst);
    }
  }
  // If any bytes remained after the loop above, it left carried_ at 0, so at most two bytes are
  // ever carried.
  for (std::size_t rest = n % 3, i = 0; i < rest; ++i) carry_[carried_++] = in[i];
}

void Base64Writer::finish(std::string& out) {
  if (carried_ == 0) return;
  char quad[4];
  // Missing bytes count as zero, and only the data characters are kept; for example, "M" gives
  // "TQ==".
  encode_triple(carry_[0], carried_ == 2 ? carry_[1] : 0, 0, quad);
  quad[3] = '=';
  if (carried_ == 1) quad[2] = '=';
  out.append(quad, 4);
  carried_ = 0;
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Reserving the exact length means the single append never reallocates.
  out.reserve(base64_length(bytes.size()));
  Base64Writer writer;
  writer.append(out, bytes);
  writer.finish(out);
  return out;
}

}  // namespace velkin::relay

/*
 * Looks up compiled-in assets by exact key and inflates their Brotli bytes each time they are
 * asked for. The constructor checks once whether the entries are sorted, and that choice sends
 * find to bisection or to a linear scan. load chains find into brotli_decode, which streams into a
 * buffer sized from the hint and doubles it until the stream ends.
 */
#include "assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace velkin::assets {

namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

bool key_less(const AssetEntry& a, const AssetEntry& b) { return a.key < b.key; }

}  // namespace

// Sortedness is checked once here because the span is never changed afterwards.
AssetTable::AssetTable(std::span<const AssetEntry> entries)
    : entries_(entries), sorted_(std::is_sorted(entries.begin(), entries.end(), key_less)) {}

const AssetEntry* AssetTable::find(std::string_view key) const {
  if (sorted_) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    // lower_bound returns the first key not less than the one asked for, so an exact comparison is
    // still needed.
    return it != entries_.end() && it->key == key ? &*it : nullptr;
  }
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [key](const AssetEntry& e) { return e.key == key; });
  return it != entries_.end() ? &*it : nullptr;
}

std::optional<std::string> AssetTable::load(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  return brotli_decode(entry->compressed, entry->size_hint);
}

std::optional<std::string> brotli_decode(std::span<const std::uint8_t> compressed,
                                         std::size_t size_hint) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;

  std::string out;
  // One extra byte so that a correct hint finishes without another round for the end marker.
  out.resize(size_hint > 0 ? size_hint + 1 : compressed.size() * 4 + 256);
  std::size_t avail_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  std::size_t written = 0;
  for (;;) {
    std::size_t avail_out = out.size() - written;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                               &avail_out, &next_out, nullptr);
    // avail_out is what remains after the call, so this counts every byte written so far, across
    // all rounds.
    written = out.size() - avail_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Input left over after a complete stream rejects the whole asset rather than ignoring the
        // tail.
        if (avail_in != 0) return std::nullopt;  // bytes after the end of the stream
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The decoder keeps its position, so the next round only writes into the newly added half.
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace velkin::assets

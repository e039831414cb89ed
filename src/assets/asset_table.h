// The compiled-in asset table: keys are "/" + the path below dist/, values Brotli-compressed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velkin::assets {

struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
  // Decompressed size as recorded by the packer; only sizes the output buffer up front,
  // 0 when unknown.
  std::size_t size_hint = 0;
};

class AssetTable {
 public:
  // Entries sorted by key (byte order) are searched by bisection; any other order still works,
  // by a linear scan.
  explicit AssetTable(std::span<const AssetEntry> entries);

  // The decompressed bytes of the entry with exactly this key, or nothing when there is no
  // such entry or it does not decompress. Decompresses anew on every call.
  std::optional<std::string> load(std::string_view key) const;

  // The entry with exactly this key, still compressed.
  const AssetEntry* find(std::string_view key) const;

  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
  bool sorted_ = false;
};

// Decodes one complete Brotli stream; nothing when the data is truncated, corrupt or followed
// by trailing bytes.
std::optional<std::string> brotli_decode(std::span<const std::uint8_t> compressed,
                                         std::size_t size_hint = 0);

// The table generated from dist/ at build time (defined by velkin_compiled_assets).
const AssetTable& compiled_asset_table();

}  // namespace velkin::assets

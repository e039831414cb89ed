// The compiled-in asset table: keys are "/" + the path below dist/, values Brotli-compressed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velkin::assets {

struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

  // The decompressed bytes of the entry with exactly this key, or nothing when there is no
  // such entry or it does not decompress. Decompresses anew on every call.
  std::optional<std::string> load(std::string_view key) const;

  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
};

// The table generated from dist/ at build time.
const AssetTable& compiled_asset_table();

}  // namespace velkin::assets

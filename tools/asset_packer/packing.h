// Turning files into the compiled-in asset table: Brotli entries and the C++ source that
// defines the table. The folder walk lives in the packer's main program.
#pragma once

#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velkin::packer {

struct PackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct PackedAsset {
  std::string key;  // "/" + path below the page folder
  std::size_t size = 0;
  std::vector<std::uint8_t> compressed;
};

// One complete Brotli stream of `bytes`; `what` names the file in errors.
std::vector<std::uint8_t> compress(std::string_view what, std::string_view bytes,
                                   int quality = BROTLI_MAX_QUALITY);

// A C++ string literal that spells `key` byte for byte.
std::string cpp_string_literal(std::string_view key);

// Sorted by key, byte order, so that lookups can bisect.
void sort_by_key(std::vector<PackedAsset>& assets);

// The C++ source that defines compiled_asset_table() over these entries.
std::string table_source(const std::vector<PackedAsset>& assets);

}  // namespace velkin::packer

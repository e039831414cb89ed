// The asset packer fed any set of files (paths of one to three segments, any bytes but "/" and
// NUL; any contents; any Brotli quality). Invariants:
// - the table over the packed entries gives back every file exactly under "/" + its path,
//   with its size, and nothing under a key that is not in the set;
// - the generated C++ source, read back by this target, spells every key and every
//   compressed byte exactly, in key order.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "fuzz_check.h"
#include "packing.h"

namespace {

using velkin::fuzz::require;

// Reads a C++ string literal at `at` (escapes \", \\, \? and octal): its bytes, or nothing.
std::optional<std::string> read_literal(const std::string& text, std::size_t& at) {
  if (at >= text.size() || text[at] != '"') return std::nullopt;
  std::string out;
  for (++at; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      ++at;
      return out;
    }
    if (c == '\n') return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++at >= text.size()) return std::nullopt;
    const char e = text[at];
    if (e == '"' || e == '\\' || e == '?') {
      out.push_back(e);
    } else if (e >= '0' && e <= '7') {
      int value = 0, digits = 0;
      while (digits < 3 && at < text.size() && text[at] >= '0' && text[at] <= '7') {
        value = value * 8 + (text[at++] - '0');
        ++digits;
      }
      --at;
      out.push_back(static_cast<char>(value));
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

struct SourceTable {
  std::vector<std::string> keys;
  std::vector<std::size_t> sizes;
  std::vector<std::vector<std::uint8_t>> data;
};

// The entries and data arrays as the generated source states them.
SourceTable read_source(const std::string& source) {
  SourceTable out;
  for (std::size_t i = 0;; ++i) {
    const std::string head = "constexpr std::uint8_t kData" + std::to_string(i) + "[] = {";
    auto at = source.find(head);
    if (at == std::string::npos) break;
    at += head.size();
    const auto end = source.find("};", at);
    require(end != std::string::npos, "every data array is closed");
    std::vector<std::uint8_t> bytes;
    std::size_t number = 0;
    bool in_number = false;
    for (std::size_t k = at; k < end; ++k) {
      const char c = source[k];
      if (c >= '0' && c <= '9') {
        number = number * 10 + static_cast<std::size_t>(c - '0');
        in_number = true;
      } else if (c == ',') {
        require(in_number && number < 256, "array elements are bytes");
        bytes.push_back(static_cast<std::uint8_t>(number));
        number = 0;
        in_number = false;
      } else {
        require(c == ' ' || c == '\n', "arrays hold only numbers");
      }
    }
    out.data.push_back(std::move(bytes));
  }
  const std::string table_head = "constexpr AssetEntry kEntries[] = {\n";
  auto at = source.find(table_head);
  require(at != std::string::npos, "the source defines the entries");
  at += table_head.size();
  for (std::size_t i = 0; i < out.data.size(); ++i) {
    require(source.compare(at, 5, "    {") == 0, "one entry per line");
    at += 5;
    auto key = read_literal(source, at);
    require(key.has_value(), "keys are valid string literals");
    const std::string middle = ", kData" + std::to_string(i) + ", ";
    require(source.compare(at, middle.size(), middle) == 0, "entry i points at array i");
    at += middle.size();
    const auto close = source.find("},\n", at);
    out.keys.push_back(*key);
    out.sizes.push_back(std::stoull(source.substr(at, close - at)));
    at = close + 3;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int quality = in.ConsumeIntegralInRange(0, 11);
  std::map<std::string, std::string> files;  // key -> content
  const int count = in.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < count; ++i) {
    std::string key;
    const int segments = in.ConsumeIntegralInRange(1, 3);
    for (int s = 0; s < segments; ++s) {
      std::string segment = in.ConsumeRandomLengthString(24);
      std::erase(segment, '/');
      std::erase(segment, '\0');
      if (segment.empty() || segment == "." || segment == "..") segment = "_";
      key += "/" + segment;
    }
    files.emplace(key, in.ConsumeRandomLengthString(3000));
  }

  std::vector<velkin::packer::PackedAsset> packed;
  for (const auto& [key, content] : files) {
    packed.push_back({key, content.size(), velkin::packer::compress(key, content, quality)});
  }
  std::reverse(packed.begin(), packed.end());
  velkin::packer::sort_by_key(packed);

  std::vector<velkin::assets::AssetEntry> entries;
  for (const auto& asset : packed) entries.push_back({asset.key, asset.compressed, asset.size});
  const velkin::assets::AssetTable table(entries);
  for (const auto& [key, content] : files) {
    const auto loaded = table.load(key);
    require(loaded.has_value() && *loaded == content, "every file comes back exactly", key);
    require(table.find(key)->size_hint == content.size(), "the recorded size is the file's");
    const std::string other = key + "\x01";
    require(files.contains(other) || table.find(other) == nullptr, "no entry for other keys");
  }
  require(files.contains("/") || !table.load("/"), "no entry for other keys");

  const SourceTable source = read_source(velkin::packer::table_source(packed));
  require(source.keys.size() == files.size(), "one entry per file");
  std::size_t i = 0;
  for (const auto& [key, content] : files) {  // std::map: byte order, the table's order
    require(source.keys[i] == key, "the source spells each key exactly, in key order", key);
    require(source.sizes[i] == content.size(), "the source records each size");
    require(source.data[i] == packed[i].compressed, "the source holds every compressed byte");
    ++i;
  }
  return 0;
}

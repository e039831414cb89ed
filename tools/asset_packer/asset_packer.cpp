// Packs every file below a page folder into a C++ source that defines the compiled-in asset
// table: key "/" + relative path (forward slashes, case kept), value Brotli-compressed, sorted
// by key so that lookups can bisect.
//
//   velkin_asset_packer <page folder> <output .cpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "packing.h"

namespace fs = std::filesystem;

namespace {

using velkin::packer::PackedAsset;
using velkin::packer::PackError;

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw PackError(file.string() + ": cannot open");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw PackError(file.string() + ": read error");
  return bytes;
}

std::vector<PackedAsset> pack_folder(const fs::path& root) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) throw PackError(root.string() + ": not a folder");
  std::vector<PackedAsset> packed;
  fs::recursive_directory_iterator it(root, ec);
  if (ec) throw PackError(root.string() + ": " + ec.message());
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& file = it->path();
    if (it->is_directory(ec)) continue;
    if (!it->is_regular_file(ec)) throw PackError(file.string() + ": not a regular file");
    std::string bytes = read_file(file);
    PackedAsset entry;
    entry.key = "/" + file.lexically_relative(root).generic_string();
    entry.size = bytes.size();
    entry.compressed = velkin::packer::compress(file.string(), bytes);
    packed.push_back(std::move(entry));
  }
  if (ec) throw PackError(root.string() + ": " + ec.message());
  velkin::packer::sort_by_key(packed);
  return packed;
}

// Writes beside the target and renames, so a failed run never leaves half a table behind.
void write_atomically(const fs::path& target, const std::string& text) {
  fs::path tmp = target;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw PackError(tmp.string() + ": cannot create");
    out << text;
    out.close();
    if (!out) throw PackError(tmp.string() + ": write error");
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) throw PackError(target.string() + ": " + ec.message());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: velkin_asset_packer <page folder> <output .cpp>\n";
    return 2;
  }
  try {
    fs::path out(argv[2]);
    if (out.has_parent_path()) fs::create_directories(out.parent_path());
    write_atomically(out, velkin::packer::table_source(pack_folder(argv[1])));
  } catch (const std::exception& e) {
    std::cerr << "velkin_asset_packer: " << e.what() << '\n';
    return 1;
  }
  return 0;
}

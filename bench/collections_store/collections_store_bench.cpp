// Storing the collections document through the store's write, from the page's request text to
// the file in place (parse, check, read the stored revision, serialize, flushed write, rename,
// folder flush), against a bare write of the same bytes to a temporary file, flushed and
// renamed over, measured in turns in the same run and in the same folder. Target: at most
// 1.5 times the bare write.
//
// The bare write with the folder flush after the rename is printed too: that flush is part
// of the store's write on Linux, and on ext4 it costs about as much as the file's own.
//
//   velkin_bench_collections_store [rounds] [folder]   (default 40 rounds, a folder in /tmp)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "collections/collections_document.h"
#include "collections/collections_store.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
namespace col = velkin::collections;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// 50 collections of 100 families each, named like catalogue families, and 40 starred.
json bench_document(std::uint64_t revision) {
  static const char* kWords[] = {"Noto", "Sans", "Serif",   "Display", "Mono",   "Condensed",
                                 "Pro",  "Text", "Grotesk", "Slab",    "Script", "Rounded"};
  std::mt19937 random(7);
  auto family = [&](int n) {
    std::string name = kWords[random() % 12];
    name += std::string(" ") + kWords[random() % 12] + " " + std::to_string(n);
    return name;
  };
  json collections = json::array();
  int n = 0;
  for (int c = 0; c < 50; ++c) {
    json families = json::array();
    for (int f = 0; f < 100; ++f) families.push_back(family(n++));
    collections.push_back({{"name", "Sammlung " + std::to_string(c + 1)}, {"families", families}});
  }
  json starred = json::array();
  for (int s = 0; s < 40; ++s) starred.push_back(family(s));
  return {
      {"version", 1}, {"revision", revision}, {"starred", starred}, {"collections", collections}};
}

// The bare write; with `sync_folder` also the folder flush after the rename, the durability
// step the store adds on Linux (its floor).
bool bare_write(const fs::path& folder, const std::string& bytes, bool sync_folder) {
  const fs::path temporary = folder / "bare.json.tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), (folder / "bare.json").c_str()) == 0;
  if (ok && sync_folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0) ::close(dir);
  }
  return ok;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
  std::random_device rd;
  const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  const fs::path folder = base / ("velkin-bench-collections-" + std::to_string(rd()));
  if (rounds < 1 || !fs::create_directories(folder)) {
    std::fprintf(stderr, "usage: velkin_bench_collections_store [rounds] [folder]\n");
    return 2;
  }
  col::CollectionsStore store(folder / "store", velkin::platform::make_store_files());

  std::vector<double> store_ms, bare_ms, bare_synced_ms, parse_check_ms;
  std::size_t bytes = 0;
  std::uint64_t revision = 0;
  for (int round = 0; round <= rounds; ++round) {  // round 0 warms up
    // The request as the page's bridge message carries it, parsed here as the dispatcher does.
    const json document = bench_document(revision);
    const std::string request = json{{"revision", revision}, {"document", document}}.dump();
    const std::string same = col::serialize(col::check_document(document).document, revision + 1);

    double parsed = 0, stored = 0, bare = 0, bare_synced = 0;
    bool ok = true;
    auto store_write = [&] {
      const auto t0 = Clock::now();
      const auto args = json::parse(request);
      const auto checked = col::check_write_request(args);
      parsed = ms_since(t0);
      const auto& write = std::get<col::WriteRequest>(checked);
      const auto result = store.write(write.revision, write.document);
      stored = ms_since(t0);
      ok = ok && result.error.empty() && result.revision == revision + 1;
    };
    auto bare_plain = [&] {
      const auto t0 = Clock::now();
      ok = bare_write(folder, same, false) && ok;
      bare = ms_since(t0);
    };
    auto bare_with_folder = [&] {
      const auto t0 = Clock::now();
      ok = bare_write(folder, same, true) && ok;
      bare_synced = ms_since(t0);
    };
    // A file flush also commits what other programs wrote since the last one: each of the three
    // goes first in every third round, so that none pays for that more often than the others.
    const std::function<void()> steps[] = {store_write, bare_plain, bare_with_folder};
    for (int i = 0; i < 3; ++i) steps[(round + i) % 3]();
    if (!ok) {
      std::fprintf(stderr, "a write failed\n");
      return 1;
    }
    revision += 1;
    if (round == 0) continue;
    store_ms.push_back(stored);
    parse_check_ms.push_back(parsed);
    bare_ms.push_back(bare);
    bare_synced_ms.push_back(bare_synced);
    bytes = same.size();
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);

  const double s = median(store_ms), b = median(bare_ms);
  std::printf("document: 50 collections, 5,000 members, 40 starred; %zu bytes; folder %s\n", bytes,
              base.c_str());
  std::printf("reference, bare write + fsync + rename:      %7.2f ms (median of %d)\n", b, rounds);
  std::printf("store write (parse, check, atomic write):    %7.2f ms (median of %d)\n", s, rounds);
  std::printf("  of it parsing and checking the request:    %7.2f ms\n", median(parse_check_ms));
  const double f = median(bare_synced_ms);
  std::printf("bare write + fsync + rename + folder fsync:  %7.2f ms (median of %d)\n", f, rounds);
  std::printf("ratio store / bare write: %.2f (target <= 1.5)\n", s / b);
  std::printf("ratio store / bare write with folder fsync: %.2f\n", s / f);
  return 0;
}

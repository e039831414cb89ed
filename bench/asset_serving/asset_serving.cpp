// Serving the catalogue through the app scheme against a bare Brotli decode of the same entry,
// measured in the same run. Target: serving costs at most 1.2 times the bare decode into a
// fresh buffer (every response needs one: nothing is cached). The decode into a reused buffer
// is printed too; the gap between the two references is the allocator's page faults, which
// the second phase shows with glibc's mmap threshold raised.
//
//   velkin_bench_asset_serving [iterations] [path of the application executable]

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "assets/app_scheme.h"

namespace {

using namespace velkin::assets;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kCatalogueKey = "/velkin-fonts/fonts.json";
constexpr std::string_view kOrigin = "velkin://localhost";

std::vector<std::uint8_t> compress(const std::string& bytes) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()));
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE,
                             bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             &size, out.data())) {
    std::fprintf(stderr, "compression failed\n");
    std::exit(1);
  }
  out.resize(size);
  return out;
}

// A catalogue-shaped JSON document of about 440 KB, for a tree without the real one. Names come
// from a fixed pseudo-random syllable stream so that it compresses about as well as real data.
std::string synthetic_catalogue() {
  const char* categories[] = {"s", "d", "r", "h", "m"};
  const char* syllables[] = {"ro", "bo",  "to",  "sans", "ser", "if",  "mo",  "no", "gra", "phi",
                             "ca", "lin", "dis", "play", "ex",  "tra", "neu", "ku", "zen", "vi"};
  std::uint32_t seed = 12345;
  auto word = [&] {
    std::string w;
    for (int k = 0; k < 3; ++k) {
      seed = seed * 1664525u + 1013904223u;
      w += syllables[(seed >> 16) % 20];
    }
    w[0] = static_cast<char>(w[0] - 'a' + 'A');
    return w;
  };
  std::string json = R"({"v":1,"src":"synthetic","fonts":[)";
  for (int i = 0; json.size() < 440'000; ++i) {
    if (i > 0) json += ',';
    std::string name = word(), designer = word() + " " + word();
    seed = seed * 1664525u + 1013904223u;
    char buf[768];
    std::snprintf(buf, sizeof buf,
                  R"({"n":"%s","c":"%s","p":"ofl/%s","f":[["%s-Regular.ttf",0,400],)"
                  R"(["%s-Bold.ttf",0,700]],"w":[400,700],"v":%d,"i":%d,"l":["la","cy"],)"
                  R"("a":"20%02u-%02u-%02u","d":"%s","r":%d})",
                  name.c_str(), categories[seed % 5], name.c_str(), name.c_str(), name.c_str(),
                  i % 3 == 0, i % 4 == 0, 10 + (seed >> 8) % 16, 1 + (seed >> 12) % 12,
                  1 + (seed >> 4) % 28, designer.c_str(), i < 110 ? i : 9999);
    json += buf;
  }
  return json + "]}";
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Runs serve, a decode into a reused buffer and a decode into a fresh buffer in turn, so that
// all three see the same load on the machine; prints their medians and the ratios.
bool measure(const char* phase, const AssetTable& table, const AssetEntry& entry,
             std::size_t expected_size, int iterations) {
  std::vector<std::uint8_t> reused(expected_size);
  auto decode_into = [&](std::uint8_t* out) {
    std::size_t size = expected_size;
    return BrotliDecoderDecompress(entry.compressed.size(), entry.compressed.data(), &size, out) ==
               BROTLI_DECODER_RESULT_SUCCESS &&
           size == expected_size;
  };
  std::vector<double> serve_us, reused_us, fresh_us;
  for (int i = -5; i < iterations; ++i) {  // the first five warm up
    auto t0 = Clock::now();
    SchemeResponse r = serve(table, "velkin://localhost/velkin-fonts/fonts.json?v=1", kOrigin);
    auto t1 = Clock::now();
    bool reused_ok = decode_into(reused.data());
    auto t2 = Clock::now();
    bool fresh_ok;
    {
      auto fresh = std::make_unique_for_overwrite<std::uint8_t[]>(expected_size);
      fresh_ok = decode_into(fresh.get());
    }
    auto t3 = Clock::now();
    if (r.status != 200 || r.body.size() != expected_size || !reused_ok || !fresh_ok) {
      std::fprintf(stderr, "serving or decoding gave a wrong answer\n");
      return false;
    }
    if (i < 0) continue;
    serve_us.push_back(micros(t1 - t0));
    reused_us.push_back(micros(t2 - t1));
    fresh_us.push_back(micros(t3 - t2));
  }
  double serve_m = median(serve_us), reused_m = median(reused_us), fresh_m = median(fresh_us);
  std::printf("%s:\n", phase);
  std::printf("  serve, median:                     %8.1f us per request\n", serve_m);
  std::printf("  bare decode, fresh buffer:         %8.1f us\n", fresh_m);
  std::printf("  bare decode, reused buffer:        %8.1f us\n", reused_m);
  std::printf("  ratio serve / decode (fresh):      %8.3f  (target <= 1.2) %s\n", serve_m / fresh_m,
              serve_m / fresh_m <= 1.2 ? "OK" : "OVER");
  std::printf("  ratio serve / decode (reused):     %8.3f\n", serve_m / reused_m);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int iterations = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;

  // The real catalogue when dist/ has one, else a synthetic one in a table of its own.
  const AssetTable* table = &compiled_asset_table();
  const AssetEntry* entry = table->find(kCatalogueKey);
  std::string synthetic;
  std::vector<std::uint8_t> synthetic_packed;
  std::vector<AssetEntry> synthetic_entries;
  AssetTable synthetic_table{std::span<const AssetEntry>{}};
  if (entry == nullptr) {
    synthetic = synthetic_catalogue();
    synthetic_packed = compress(synthetic);
    synthetic_entries = {{kCatalogueKey, synthetic_packed, synthetic.size()}};
    synthetic_table = AssetTable(synthetic_entries);
    table = &synthetic_table;
    entry = &synthetic_entries.front();
  }
  auto expected = brotli_decode(entry->compressed);
  if (!expected) {
    std::fprintf(stderr, "the catalogue entry does not decode\n");
    return 1;
  }
  std::printf("catalogue (%s): %zu bytes, %zu compressed; %d iterations\n",
              synthetic.empty() ? "dist/velkin-fonts/fonts.json" : "synthetic", expected->size(),
              entry->compressed.size(), iterations);

  if (!measure("default allocator", *table, *entry, expected->size(), iterations)) return 1;
#if defined(__GLIBC__)
  // Large blocks from the heap instead of fresh mappings: no page faults per response.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  if (!measure("glibc mmap threshold 64 MiB", *table, *entry, expected->size(), iterations)) {
    return 1;
  }
#endif

  std::size_t table_compressed = 0, table_plain = 0;
  for (const AssetEntry& e : compiled_asset_table().entries()) {
    table_compressed += e.compressed.size();
    table_plain += e.size_hint;
  }
  std::printf("asset table: %zu entries, %zu bytes compressed (%zu plain)\n",
              compiled_asset_table().entries().size(), table_compressed, table_plain);

  std::string exe = argc > 2 ? argv[2] : VELKIN_APP_EXECUTABLE;
  std::error_code ec;
  if (!exe.empty() && std::filesystem::is_regular_file(exe, ec)) {
    std::printf("executable: %s, %ju bytes\n", exe.c_str(),
                static_cast<std::uintmax_t>(std::filesystem::file_size(exe, ec)));
  } else {
    std::printf("executable: not built\n");
  }
  return 0;
}

// Serving the catalogue through the app scheme against a bare Brotli decode of the same entry,
// measured in the same run. Target: serving costs at most 1.2 times the bare decode.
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
#include <string>
#include <vector>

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

  std::vector<std::uint8_t> out(expected->size());
  auto bare_decode = [&] {
    std::size_t size = out.size();
    BrotliDecoderResult r = BrotliDecoderDecompress(entry->compressed.size(),
                                                    entry->compressed.data(), &size, out.data());
    return r == BROTLI_DECODER_RESULT_SUCCESS && size == out.size();
  };
  std::size_t sink = 0;
  std::vector<double> serve_us, decode_us;
  for (int i = -5; i < iterations; ++i) {  // the first five warm up
    auto t0 = Clock::now();
    SchemeResponse r = serve(*table, "velkin://localhost/velkin-fonts/fonts.json?v=1", kOrigin);
    auto t1 = Clock::now();
    bool ok = bare_decode();
    auto t2 = Clock::now();
    if (r.status != 200 || r.body.size() != expected->size() || !ok) {
      std::fprintf(stderr, "serving or decoding gave a wrong answer\n");
      return 1;
    }
    sink += r.body.size() + out[out.size() / 2];
    if (i < 0) continue;
    serve_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    decode_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }

  double serve_median = median(serve_us);
  double decode_median = median(decode_us);
  std::size_t table_compressed = 0, table_plain = 0;
  for (const AssetEntry& e : compiled_asset_table().entries()) {
    table_compressed += e.compressed.size();
    table_plain += e.size_hint;
  }

  std::printf("catalogue (%s): %zu bytes, %zu compressed\n",
              synthetic.empty() ? "dist/velkin-fonts/fonts.json" : "synthetic", expected->size(),
              entry->compressed.size());
  std::printf("iterations:               %d\n", iterations);
  std::printf("serve, median:            %.1f us per request\n", serve_median);
  std::printf("bare Brotli decode:       %.1f us\n", decode_median);
  std::printf("ratio serve / decode:     %.3f (target <= 1.2) %s\n", serve_median / decode_median,
              serve_median / decode_median <= 1.2 ? "OK" : "OVER");
  std::printf("asset table:              %zu entries, %zu bytes compressed (%zu plain)\n",
              compiled_asset_table().entries().size(), table_compressed, table_plain);

  std::string exe = argc > 2 ? argv[2] : VELKIN_APP_EXECUTABLE;
  std::error_code ec;
  if (!exe.empty() && std::filesystem::is_regular_file(exe, ec)) {
    std::printf("executable:               %s, %ju bytes\n", exe.c_str(),
                static_cast<std::uintmax_t>(std::filesystem::file_size(exe, ec)));
  } else {
    std::printf("executable:               not built\n");
  }
  return sink == 0;  // keeps the work observable
}

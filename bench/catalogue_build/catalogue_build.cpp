// Building the catalogue from 2,036 family folders, against reading the same METADATA.pb files
// into memory (the I/O floor every build pays), measured in the same run. Target: a whole
// build takes less than 2 s.
//
// The input is the shared font metadata replicated up to the family count under fresh names,
// or, without that folder, synthetic METADATA.pb files of the same shape.
//
//   velkin_bench_catalogue_build [families] [font metadata folder]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue.h"

namespace {

namespace fs = std::filesystem;
namespace cat = velkin::catalogue;
using Clock = std::chrono::steady_clock;

// Reads the whole file in binary mode, so the byte total in the timing loop counts every byte of
// the file as stored.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Each family gets its own folder, so the parent folders are created first. The temporary stream
// is flushed and closed at the end of the statement.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every fourth index (0, 4, 8, …) is a variable family with two files and a wght axis. Other
// indices get 1 + index % 4 static files. For example, index 6 gives three files with weights 400,
// 500 and 600 and styles normal, italic and normal.
std::string synthetic_metadata(int index) {
  std::ostringstream out;
  bool variable = index % 4 == 0;
  out << "name: \"Bench " << index << "\"\ndesigner: \"Jane Doe, Max Mustermann\"\n"
      << "license: \"OFL\"\ncategory: \"SANS_SERIF\"\ndate_added: \"2016-0" << 1 + index % 9 << "-1"
      << index % 10 << "\"\n";
  int files = variable ? 2 : 1 + index % 4;
  for (int f = 0; f < files; ++f) {
    std::string file = variable ? (f == 0 ? "Bench[wght].ttf" : "Bench-Italic[wght].ttf")
                                : "Bench-" + std::to_string(f) + ".ttf";
    out << "fonts {\n  name: \"Bench " << index << "\"\n  style: \""
        << (f % 2 ? "italic" : "normal") << "\"\n  weight: " << (variable ? 400 : 400 + 100 * f)
        << "\n  filename: \"" << file << "\"\n  post_script_name: \"Bench-Regular\"\n"
        << "  full_name: \"Bench Regular\"\n  copyright: \"Copyright 2016 The Bench Project\"\n}\n";
  }
  out << "subsets: \"latin\"\nsubsets: \"latin-ext\"\nsubsets: \"menu\"\nsubsets: \"vietnamese\"\n";
  if (variable) out << "axes {\n  tag: \"wght\"\n  min_value: 100.0\n  max_value: 900.0\n}\n";
  out << "source {\n  repository_url: \"https://example.org/bench\"\n  commit: \"0123\"\n"
      << "  files {\n    source_file: \"OFL.txt\"\n    dest_file: \"OFL.txt\"\n  }\n}\n";
  return out.str();
}

// Fills `dir` with `count` family folders and a ranking; returns the METADATA.pb paths.
std::vector<fs::path> make_input(const fs::path& dir, int count, const fs::path& shared) {
  // Sources come from the ofl, apache and ufl subfolders. A missing subfolder is skipped, and so
  // is a family folder without a METADATA.pb.
  std::vector<std::string> sources;
  for (std::string licence : {"ofl", "apache", "ufl"}) {
    if (!fs::is_directory(shared / licence)) continue;
    for (const auto& family : fs::directory_iterator(shared / licence)) {
      if (fs::is_regular_file(family.path() / "METADATA.pb")) {
        sources.push_back(read(family.path() / "METADATA.pb"));
      }
    }
  }
  // Sorting makes the order of replication independent of the order of directory iteration, so two
  // runs with the same folder build the same input.
  std::sort(sources.begin(), sources.end());
  std::printf("input: %d families from %s\n", count,
              sources.empty() ? "synthetic METADATA.pb text"
                              : ("the " + std::to_string(sources.size()) + " families of " +
                                 shared.string() + ", replicated under fresh names")
                                    .c_str());
  // With multiline, ^ matches at every line start, but only the unindented top-level name line
  // matches; font entries indent their name with two spaces. Replacing only the first match
  // renames the family and leaves the rest of the text as it was.
  const std::regex top_name("^name: \"[^\"]*\"", std::regex::multiline);
  std::vector<fs::path> files;
  std::string ranking = "# bench ranking\n";
  for (int i = 0; i < count; ++i) {
    std::string name = "Bench " + std::to_string(i);
    std::string text =
        sources.empty()
            ? synthetic_metadata(i)
            : std::regex_replace(sources[i % sources.size()], top_name, "name: \"" + name + "\"",
                                 std::regex_constants::format_first_only);
    // Every copy goes under ofl, whatever licence folder its source came from.
    fs::path file = dir / "ofl" / ("bench" + std::to_string(i)) / "METADATA.pb";
    write(file, text);
    files.push_back(file);
    // Every 18th family is ranked. With 2036 families that is indices 0, 18, …, 2034, which makes
    // 114 ranked names.
    if (i % 18 == 0) ranking += name + "\n";
  }
  write(dir / "popularity.txt", ranking);
  return files;
}

// Returns the upper middle value for an even count. With kRuns = 5 it takes index 2, the true
// median.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument gives 0 from atoi, which the check below turns into the usage message.
  int count = argc > 1 ? std::atoi(argv[1]) : 2036;
  fs::path shared = argc > 2 ? fs::path(argv[2]) : fs::path(VELKIN_FONT_METADATA_DIR);
  if (count < 1) {
    std::fprintf(stderr, "usage: velkin_bench_catalogue_build [families] [metadata folder]\n");
    return 2;
  }
  std::random_device rd;
  // A random suffix keeps runs that happen at the same time from sharing one input folder.
  fs::path dir = fs::temp_directory_path() / ("velkin-bench-catalogue-" + std::to_string(rd()));
  auto files = make_input(dir, count, shared);

  constexpr int kRuns = 5;
  std::vector<double> build_ms, read_ms;
  std::size_t bytes = 0, problems = 0, families = 0;
  for (int run = 0; run <= kRuns; ++run) {  // run 0 warms the page cache
    auto t0 = Clock::now();
    std::size_t total = 0;
    // Reading comes right before the build in each run, so both see the same warm page cache.
    for (const auto& file : files) total += read(file).size();
    auto t1 = Clock::now();
    auto result = cat::build(dir, dir / "popularity.txt");
    auto t2 = Clock::now();
    // The warm-up run still runs a full build but records nothing.
    if (run == 0) continue;
    read_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    build_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    // These are overwritten on every run, so the printed counts come from the last run.
    bytes = total;
    problems = result.problems.size();
    families = result.family_count;
  }
  // The error_code overload means a failed cleanup does not throw after the measurements are done.
  std::error_code ignored;
  fs::remove_all(dir, ignored);

  double build = median(build_ms);
  double reference = median(read_ms);
  std::printf("families in catalogue: %zu (%zu rejected), METADATA.pb bytes: %zu\n", families,
              problems, bytes);
  std::printf("reference, reading the METADATA.pb files: %8.1f ms (median of %d)\n", reference,
              kRuns);
  std::printf("catalogue build (read, parse, write JSON): %8.1f ms (median of %d)\n", build, kRuns);
  std::printf("ratio build / reading: %.1f\n", build / reference);
  std::printf("target: build < 2000 ms -> %s\n", build < 2000 ? "met" : "NOT MET");
  return 0;
}

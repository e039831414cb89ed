// Command-line front end of the catalogue builder.
//
//   velkin_catalogue_builder --input DIR --ranking FILE [--revision SHA] [--output FILE]
//                            [--axes FILE] [--max-ranked N] [--skip-invalid]
//
// Exit status 0 on success, 1 when the input holds invalid families (unless --skip-invalid),
// 2 on wrong usage or unreadable input.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.h"

namespace {

constexpr std::string_view kUsage =
    "usage: velkin_catalogue_builder --input DIR --ranking FILE [--revision SHA]\n"
    "                                [--output FILE] [--axes FILE] [--max-ranked N]\n"
    "                                [--skip-invalid]\n"
    "  --input DIR      folder with ofl/, apache/, ufl/ family folders holding METADATA.pb\n"
    "  --ranking FILE   family names, most popular first, one per line (# starts a comment)\n"
    "  --revision SHA   40-digit commit id of the font repository the files are fetched from\n"
    "                   (default: the shipped catalogue's revision)\n"
    "  --output FILE    where to write the catalogue (default: standard output)\n"
    "  --axes FILE      where to write the variation axes of the variable families\n"
    "                   (default: not written)\n"
    "  --max-ranked N   rank only the first N ranked families that exist (default: all)\n"
    "  --skip-invalid   leave out invalid families (each listed on stderr) instead of failing\n";

// An empty string means the option was not given; max_ranked stays -1, meaning no limit, unless
// --max-ranked is passed.
struct Options {
  std::string input, ranking, revision, output, axes;
  int max_ranked = -1;
  bool skip_invalid = false;
};

std::optional<Options> parse_args(const std::vector<std::string_view>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Takes the next argument as the value and advances i past it, so the value is never read as
    // an option itself. It fails only when the option is the last argument, so "--output --axes"
    // sets output to "--axes".
    auto value = [&](std::string& target) {
      if (i + 1 >= args.size()) return false;
      target = args[++i];
      return true;
    };
    bool ok = true;
    if (arg == "--input") {
      ok = value(o.input);
    } else if (arg == "--ranking") {
      ok = value(o.ranking);
    } else if (arg == "--revision") {
      ok = value(o.revision);
    } else if (arg == "--output") {
      ok = value(o.output);
    } else if (arg == "--axes") {
      ok = value(o.axes);
    } else if (arg == "--max-ranked") {
      // Only plain digits of at most six characters pass, so std::stoi cannot overflow (999999 at
      // most) and no negative count can be given; "--max-ranked 0" ranks nothing.
      std::string number;
      ok = value(number) && !number.empty() &&
           number.find_first_not_of("0123456789") == std::string::npos && number.size() < 7;
      if (ok) o.max_ranked = std::stoi(number);
    } else if (arg == "--skip-invalid") {
      o.skip_invalid = true;
    } else {
      std::cerr << "unknown argument: " << arg << "\n";
      return std::nullopt;
    }
    if (!ok) {
      std::cerr << arg << " needs a value" << (arg == "--max-ranked" ? " (a count)" : "") << "\n";
      return std::nullopt;
    }
  }
  // A missing --input or --ranking prints no message here; main answers any nullopt with the usage
  // text and exit status 2.
  if (o.input.empty() || o.ranking.empty()) return std::nullopt;
  return o;
}

// Writes beside the target and renames, so a failed run never leaves half a catalogue.
bool write_file(const std::filesystem::path& path, const std::string& text) {
  // For "fonts.json" the text first goes to "fonts.json.tmp".
  std::filesystem::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    // The inner scope closes the stream before the rename.
    if (!(out << text) || !out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(temp, path, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  namespace cat = velkin::catalogue;
  // Skips argv[0], the program name.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto options = parse_args(args);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }

  cat::BuildResult result;
  try {
    // An empty --revision falls back to the revision in the compiled-in format.
    std::string revision =
        options->revision.empty() ? cat::catalogue_format().source_revision : options->revision;
    // Unreadable files, a malformed ranking or a broken compiled-in format all throw out of here
    // and end the run with status 2.
    result = cat::build(options->input, options->ranking, revision, options->max_ranked);
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 2;
  }

  // Every problem is listed either way; only the prefix shows whether the run goes on without that
  // family.
  for (const auto& problem : result.problems) {
    std::cerr << (options->skip_invalid ? "skipped: " : "error: ") << problem.to_string() << "\n";
  }
  if (!result.problems.empty() && !options->skip_invalid) {
    std::cerr << result.problems.size() << " invalid famil"
              << (result.problems.size() == 1 ? "y" : "ies")
              << "; no catalogue written (--skip-invalid leaves them out)\n";
    return 1;
  }
  // Unmatched ranking names are only reported and never change the exit status.
  if (!result.unmatched_ranking.empty()) {
    std::cerr << "note: " << result.unmatched_ranking.size()
              << " ranked names match no family and are ignored:";
    for (const auto& name : result.unmatched_ranking) std::cerr << " \"" << name << "\"";
    std::cerr << "\n";
  }

  // The axes file is written first, so when it fails the run stops with status 2 before any
  // catalogue is written.
  if (!options->axes.empty() && !write_file(options->axes, result.axes_json)) {
    std::cerr << "error: " << options->axes << ": cannot be written\n";
    return 2;
  }
  // "-" is taken as standard output, the same as giving no --output.
  if (options->output.empty() || options->output == "-") {
    std::fwrite(result.json.data(), 1, result.json.size(), stdout);
    // The status comes from the flush alone: 0 when it succeeds, otherwise 2.
    return std::fflush(stdout) == 0 ? 0 : 2;
  }
  if (!write_file(options->output, result.json)) {
    std::cerr << "error: " << options->output << ": cannot be written\n";
    return 2;
  }
  std::cerr << "wrote " << result.family_count << " families to " << options->output << "\n";
  return 0;
}

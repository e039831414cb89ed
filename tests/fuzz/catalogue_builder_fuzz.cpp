// The catalogue builder fed any METADATA.pb text. Invariants:
// - the text gives either a family record or a problem that names the file and, where it
//   gives one, a line of the text;
// - a record, written as the catalogue writes it, keeps every rule of the catalogue format
//   (the rules of the format checker under tests/fixtures, restated here for one record);
// - its axes, as the axes asset writes them, have usable tags and ranges, defaults inside the
//   range, each tag once, lower-case tags first.
// With VELKIN_FUZZ_RECORDS_OUT set, each record is also appended to that file (one JSON text
// per line), so that the format checker itself can read what the corpus yields.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "catalogue.h"
#include "fuzz_check.h"

namespace {

using velkin::fuzz::require;
namespace cat = velkin::catalogue;

// Passed as the file to parse_family, so every problem and every record must name exactly this
// path.
constexpr std::string_view kFile = "ofl/fuzz_family/METADATA.pb";

// Tags between the first pair of brackets, split on commas: "Foo[wdth,wght].ttf" gives {"wdth",
// "wght"}, "Foo[].ttf" gives one empty tag, and a name without brackets gives none.
std::vector<std::string> axes(const std::string& file_name) {
  static const std::regex kBracket(R"(\[([^\]]*)\])");
  std::smatch m;
  if (!std::regex_search(file_name, m, kBracket)) return {};
  std::vector<std::string> out;
  std::string list = m[1].str();
  std::size_t start = 0;
  for (;;) {
    const auto comma = list.find(',', start);
    out.push_back(list.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// A weight is an integer from 100 to 900 in steps of 100, so 450 and 1000 both fail.
bool hundred(const nlohmann::json& v) {
  return v.is_number_integer() && v.get<int>() >= 100 && v.get<int>() <= 900 &&
         v.get<int>() % 100 == 0;
}

// One record against the format's rules; the text of the first rule it breaks.
std::string record_problem(const nlohmann::ordered_json& r) {
  static const std::regex kName("[A-Za-z0-9]+( [A-Za-z0-9]+)*");
  static const std::regex kFileName(R"([A-Za-z0-9_.\[\],-]+\.ttf)");
  static const std::regex kFolder("(ofl|apache|ufl)/[a-z0-9_]+");
  static const std::regex kDate(R"(\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01]))");
  static const std::set<std::string> kCodes = {"la", "cy", "gr", "ar", "he", "hi",
                                               "th", "ja", "ko", "zh", "vi"};
  // Members must appear exactly in this order, with none extra or missing, which the ordered_json
  // keeps visible.
  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  if (keys != std::vector<std::string>{"n", "c", "p", "f", "w", "v", "i", "l", "a", "d", "r"}) {
    return "members";
  }
  const std::string n = r["n"].is_string() ? r["n"].get<std::string>() : "";
  // A name of 2 to 33 characters: words of letters or digits joined by single spaces.
  if (n.size() < 2 || n.size() > 33 || !std::regex_match(n, kName)) return "n";
  // The length check is needed because finding an empty string returns 0, which would otherwise
  // let "" through.
  if (!r["c"].is_string() ||
      std::string("srdhm").find(r["c"].get<std::string>()) == std::string::npos ||
      r["c"].get<std::string>().size() != 1) {
    return "c";
  }
  if (!r["p"].is_string() || !std::regex_match(r["p"].get<std::string>(), kFolder)) return "p";
  const auto& f = r["f"];
  if (!f.is_array() || f.empty()) return "f empty";
  std::set<std::string> names;
  std::set<int> file_weights;
  bool variable = false, any_italic = false, any_upright = false;
  for (const auto& e : f) {
    // Each file is a [name, italic flag, weight] triple whose name appears only once.
    if (!e.is_array() || e.size() != 3 || !e[0].is_string()) return "file entry";
    const std::string name = e[0].get<std::string>();
    if (!std::regex_match(name, kFileName)) return "file name " + name;
    if (!names.insert(name).second) return "file twice";
    if (!e[1].is_number_integer() || (e[1] != 0 && e[1] != 1)) return "italic flag";
    if (!hundred(e[2])) return "weight";
    const auto tags = axes(name);
    const bool wght = std::find(tags.begin(), tags.end(), "wght") != tags.end();
    // A file whose bracket tags include wght must carry weight 400.
    if (wght && e[2] != 400) return "variable file weight";
    variable = variable || wght;
    any_italic = any_italic || e[1] == 1;
    any_upright = any_upright || e[1] == 0;
    file_weights.insert(e[2].get<int>());
  }
  // When any upright file exists, the first file must be upright.
  if (any_upright && f[0][1] != 0) return "first file entry italic";
  const auto& w = r["w"];
  if (!w.is_array() || w.empty() || !std::all_of(w.begin(), w.end(), hundred)) return "w";
  for (std::size_t k = 1; k < w.size(); ++k) {
    if (w[k].get<int>() <= w[k - 1].get<int>()) return "w not ascending";
  }
  // v is 1 exactly when some file has a wght axis.
  if (r["v"] != (variable ? 1 : 0)) return "v";
  if (variable) {
    if (w.size() < 2) return "w shorter than two";
    // Variable families need a run in steps of 100, like 300, 400, 500; a gap, as in 300, 500,
    // fails.
    for (std::size_t k = 1; k < w.size(); ++k) {
      if (w[k].get<int>() != w[k - 1].get<int>() + 100) return "w broken run";
    }
  } else {
    // Static families list exactly the distinct file weights, which the set already keeps
    // ascending.
    std::vector<int> want(file_weights.begin(), file_weights.end());
    if (w.get<std::vector<int>>() != want) return "w differs from the file weights";
  }
  // i is 1 exactly when some file is italic.
  if (r["i"] != (any_italic ? 1 : 0)) return "i";
  const auto& l = r["l"];
  if (!l.is_array()) return "l";
  for (std::size_t k = 0; k < l.size(); ++k) {
    if (!l[k].is_string() || !kCodes.contains(l[k].get<std::string>())) return "l code";
    // Language codes must be strictly ascending, which also rules out a code given twice.
    if (k > 0 && l[k].get<std::string>() <= l[k - 1].get<std::string>()) return "l order";
  }
  // The date is checked only for shape, with months 01 to 12 and days 01 to 31.
  if (!r["a"].is_string() || !std::regex_match(r["a"].get<std::string>(), kDate)) return "a";
  if (!r["d"].is_string() || r["d"].get<std::string>().empty()) return "d";
  if (!r["r"].is_number_integer()) return "r";
  return {};
}

// The family's entry of the axes asset against its rules; the first rule it breaks.
std::string axes_problem(const nlohmann::ordered_json& doc, const std::string& name) {
  static const std::regex kTag("[A-Za-z0-9]{4}");
  if (!doc.is_object() || !doc["axes"].is_object()) return "document";
  // A family missing from the axes map passes only when the map is empty.
  if (!doc["axes"].contains(name)) return doc["axes"].empty() ? "" : "other family";
  std::string last;
  for (const auto& a : doc["axes"][name]) {
    if (!a.is_array() || a.size() < 3 || a.size() > 4) return "axis entry";
    if (!a[0].is_string() || !std::regex_match(a[0].get<std::string>(), kTag)) return "tag";
    // The minimum must lie strictly below the maximum; an optional fourth value is the default and
    // must lie within them.
    if (!a[1].is_number() || !a[2].is_number() || !(a[1].get<double>() < a[2].get<double>())) {
      return "range";
    }
    if (a.size() == 4 && (!a[3].is_number() || a[3].get<double>() < a[1].get<double>() ||
                          a[3].get<double>() > a[2].get<double>())) {
      return "default outside the range";
    }
    const std::string tag = a[0].get<std::string>();
    // Sort key: "0" before lower-case tags and "1" before others, so "wght" becomes "0wght" and
    // sorts ahead of "1GRAD"; the strict comparison below also rejects a repeated tag.
    const std::string key = (tag[0] >= 'a' && tag[0] <= 'z' ? "0" : "1") + tag;
    if (!last.empty() && key <= last) return "tag order";
    last = key;
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto result = cat::parse_family(text, "ofl", "fuzz_family", kFile);

  if (const auto* problem = std::get_if<cat::Diagnostic>(&result)) {
    // A text without any newline counts as one line.
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    require(problem->file == kFile, "a problem names the file", problem->to_string());
    // A line of 0 is allowed and means the problem names no line.
    require(problem->line >= 0 && problem->line <= lines, "a problem's line lies in the text",
            problem->to_string());
    require(!problem->message.empty(), "a problem says what is wrong");
    const std::string where =
        std::string(kFile) + (problem->line > 0 ? ":" + std::to_string(problem->line) : "");
    require(problem->to_string().starts_with(where + ":"), "the text begins with file and line",
            problem->to_string());
    return 0;
  }

  const auto& family = std::get<cat::ParsedFamily>(result);
  require(family.file == kFile, "a record remembers its file");
  std::string json;
  // A throwing writer is turned into a failed requirement carrying the exception text.
  try {
    json = cat::record_json(family.record);
  } catch (const std::exception& e) {
    require(false, "every record can be written", e.what());
  }
  // Parsing without a callback and with exceptions off yields a discarded value on malformed text,
  // which is checked next.
  const auto record = nlohmann::ordered_json::parse(json, nullptr, false);
  require(!record.is_discarded(), "the record is JSON", json);
  const std::string problem = record_problem(record);
  require(problem.empty(), "the record keeps the catalogue format", problem + ": " + json);

  // The axes asset is written for this single record and checked under the family's name.
  const std::string axes_text = cat::axes_json({family.record});
  const auto axes_doc = nlohmann::ordered_json::parse(axes_text, nullptr, false);
  require(!axes_doc.is_discarded(), "the axes are JSON", axes_text);
  const std::string axes_fault = axes_problem(axes_doc, family.record.name);
  require(axes_fault.empty(), "the axes keep their rules", axes_fault + ": " + axes_text);

  // Records are appended, one JSON text per line, so successive runs accumulate in the same file.
  if (const char* out = std::getenv("VELKIN_FUZZ_RECORDS_OUT")) {
    std::ofstream(out, std::ios::app) << json << '\n';
  }
  return 0;
}

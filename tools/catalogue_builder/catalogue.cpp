/*
 * Builds the font catalogue from a root holding licence folders, each with one folder per family:
 * collect_families parses each METADATA.pb text file with parse_family, which checks the fields in
 * a fixed order and yields either a FamilyRecord or a Diagnostic with file, line and column. build
 * checks the revision and the ranking list first, then collects the families, orders them by
 * licence and folder, assigns ranks from the list and serialises the catalogue and the axes as
 * compact JSON. A family's problem is collected and only that family is left out; an unreadable
 * file, a bad revision or ranking, or a root without any licence folder throws. Limits, code
 * tables and the licence folders come from catalogue_format().
 */
#include "catalogue.h"

#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/text_format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "metadata.pb.h"

namespace velkin::catalogue {
namespace {

namespace fs = std::filesystem;
namespace gp = google::protobuf;
using Json = nlohmann::ordered_json;

// Written as the "_info" field at the head of every catalogue.
constexpr std::string_view kInfo =
    "Velkin Fonts – Schriftenliste (Google Fonts, Open Font License). © KORVANTA.";

// Keeps only the first parse error, moving the tokenizer's zero-based line and column to the
// one-based numbers Diagnostic::to_string prints; later errors are dropped.
class Collector : public gp::io::ErrorCollector {
 public:
  void AddError(int line, gp::io::ColumnNumber column, const std::string& message) override {
    if (!first_) first_ = Diagnostic{{}, line + 1, column + 1, message};
  }
  // Unknown fields are expected: the repository's schema is much larger than ours.
  void AddWarning(int, gp::io::ColumnNumber, const std::string&) override {}
  const std::optional<Diagnostic>& first() const { return first_; }

 private:
  std::optional<Diagnostic> first_;
};

// An unknown category gives nullopt, which parse_family reports as an error.
std::optional<char> category_code(const std::string& category) {
  const auto& codes = catalogue_format().category_by_metadata;
  auto it = codes.find(category);
  if (it == codes.end()) return std::nullopt;
  return it->second;
}

// Unlike categories, a subset without a code is dropped silently by parse_family.
std::optional<std::string> language_code(const std::string& subset) {
  const auto& codes = catalogue_format().language_by_subset;
  auto it = codes.find(subset);
  if (it == codes.end()) return std::nullopt;
  return it->second;
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// ASCII letters, digits and single blanks, no blank at either end, of the format's length.
bool is_valid_family_name(std::string_view name) {
  const auto& format = catalogue_format();
  if (name.size() < format.name_min || name.size() > format.name_max) return false;
  if (name.front() == ' ' || name.back() == ' ') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    // i is never 0 here, since a leading blank was rejected above; so "Open Sans" passes and "Open
    // Sans" fails at its second blank.
    if (c == ' ') {
      if (name[i - 1] == ' ') return false;
    } else if (!is_ascii_alnum(c)) {
      return false;
    }
  }
  return true;
}

bool is_valid_file_name_char(char c) {
  return is_ascii_alnum(c) || c == '-' || c == '_' || c == '.' || c == '[' || c == ']' || c == ',';
}

// Non-empty and only lower-case letters, digits and "_": "open_sans" passes, "OpenSans" and
// "open-sans" fail.
bool is_valid_family_folder(std::string_view folder) {
  return !folder.empty() && std::all_of(folder.begin(), folder.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Checks only the shape, four digits, dash, two digits, dash, two digits, plus month 1..12 and day
// 1..31; the month's length and the year are not checked.
bool is_valid_date(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (date[i] < '0' || date[i] > '9') return false;
  }
  int month = (date[5] - '0') * 10 + (date[6] - '0');
  int day = (date[8] - '0') * 10 + (date[9] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Rejects a bad lead byte, a sequence cut off by the end, a continuation byte not of the form
// 10xxxxxx, overlong forms, values above U+10FFFF and surrogates. Example: C3 A9 has extra 1,
// payload 0x03, then 0x03<<6 | 0x29 = 0xE9, valid; C0 80 decodes to 0, below 0x80, and fails.
bool is_valid_utf8(std::string_view text) {
  static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    int extra = lead < 0x80           ? 0
                : (lead >> 5) == 0x6  ? 1
                : (lead >> 4) == 0xE  ? 2
                : (lead >> 3) == 0x1E ? 3
                                      : -1;
    // A sequence's last byte sits at i + extra, which must lie before the end; for one byte, i <
    // size already holds.
    if (extra < 0 || i + extra >= text.size()) return false;
    // The lead byte's payload mask is 0x3F >> extra: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    std::uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// The bracketed axis tags of a variable font's file name ("Roboto[wdth,wght].ttf").
std::vector<std::string_view> axis_tags(std::string_view file_name) {
  std::vector<std::string_view> tags;
  // Without a '[' both finds give npos and the check below returns no tags.
  auto open = file_name.find('[');
  auto close = file_name.find(']', open);
  if (open == std::string_view::npos || close == std::string_view::npos) return tags;
  // "Roboto[wdth,wght].ttf" gives the list "wdth,wght" and so the tags "wdth" and "wght";
  // "A[].ttf" gives none.
  std::string_view list = file_name.substr(open + 1, close - open - 1);
  while (!list.empty()) {
    auto comma = list.find(',');
    tags.push_back(list.substr(0, comma));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return tags;
}

bool is_valid_axis_tag(std::string_view tag) {
  return tag.size() == 4 && std::all_of(tag.begin(), tag.end(), is_ascii_alnum);
}

// Registered axes are lower-case; they come first, as the CSS API wants them.
bool axis_before(const Axis& a, const Axis& b) {
  // E.g. wght, GRAD and opsz sort as opsz, wght, GRAD.
  bool a_registered = a.tag[0] >= 'a' && a.tag[0] <= 'z';
  bool b_registered = b.tag[0] >= 'a' && b.tag[0] <= 'z';
  if (a_registered != b_registered) return a_registered;
  return a.tag < b.tag;
}

// The family's axes with their ranges and defaults. A default is the registered one (wght 400,
// wdth 100, slnt 0, ital 0) unless the family overrides it; optical size and custom axes have
// none registered, so theirs come from the family's override or the axis's own default only.
// An axis whose tag or range is unusable is left out, as is a second axis with the same tag.
std::vector<Axis> family_axes(const pb::Family& family) {
  static const std::map<std::string, float, std::less<>> kRegistered = {
      {"ital", 0.0f}, {"slnt", 0.0f}, {"wdth", 100.0f}, {"wght", 400.0f}};
  // Only finite overrides are kept; an absent or non-finite one falls back to the registered
  // default or the axis's own.
  std::map<std::string, float, std::less<>> overrides;
  for (const auto& entry : family.registry_default_overrides()) {
    if (entry.has_value() && std::isfinite(entry.value()))
      overrides.emplace(entry.key(), entry.value());
  }
  std::vector<Axis> axes;
  std::set<std::string, std::less<>> seen;
  for (const auto& segment : family.axes()) {
    const std::string& tag = segment.tag();
    float min = segment.min_value(), max = segment.max_value();
    // seen.insert comes last in the chain, so an axis rejected for its tag or range does not claim
    // its tag, and the first valid axis with that tag is the one kept.
    if (!is_valid_axis_tag(tag) || !segment.has_min_value() || !segment.has_max_value() ||
        !std::isfinite(min) || !std::isfinite(max) || !(min < max) || !seen.insert(tag).second) {
      continue;
    }
    Axis axis{tag, min, max, std::nullopt};
    if (auto it = overrides.find(tag); it != overrides.end()) {
      axis.default_value = it->second;
    } else if (auto registered = kRegistered.find(tag); registered != kRegistered.end()) {
      axis.default_value = registered->second;
    } else if (segment.has_default_value() && std::isfinite(segment.default_value())) {
      axis.default_value = segment.default_value();
    }
    // Keeps the default inside the range: a wght axis of 100 to 300 without an override gets 300
    // instead of the registered 400.
    if (axis.default_value) axis.default_value = std::clamp(*axis.default_value, min, max);
    axes.push_back(std::move(axis));
  }
  std::sort(axes.begin(), axes.end(), axis_before);
  return axes;
}

// A float as the shortest decimal that reads back as the same float: 62.5, not 62.5000000001.
Json axis_number(float value) {
  // Whole values are written as integers, 400.0f as 400; the bound keeps the int64 conversion in
  // range.
  if (value == std::trunc(value) && std::fabs(value) < 1e9f) {
    return static_cast<std::int64_t>(value);
  }
  char text[32];
  // to_chars without a precision gives the shortest text that reads back as the same float, and
  // strtod keeps those digits as the double, so 0.1f is written 0.1 instead of 0.100000001490116.
  auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::strtod(std::string(text, end).c_str(), nullptr);
}

// ASCII only; it keys the case-insensitive check for duplicate family names.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// "ofl/roboto" gives the position of "ofl" in licence_folders; a folder under no listed licence
// gives the list's size and sorts last.
std::size_t licence_index(std::string_view folder) {
  const auto& licences = catalogue_format().licence_folders;
  auto licence = folder.substr(0, folder.find('/'));
  return std::find(licences.begin(), licences.end(), licence) - licences.begin();
}

// Throws when the file cannot be opened; callers let this propagate instead of turning it into a
// Diagnostic.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path.string() + ": cannot be read");
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return std::move(buffer).str();
}

// Each file becomes [name, italic as 0 or 1, weight], and the flags are written as 0 or 1, keeping
// the entries compact.
Json record_to_json(const FamilyRecord& r) {
  Json files = Json::array();
  for (const auto& f : r.files) files.push_back(Json::array({f.name, f.italic, f.weight}));
  Json j;
  j["n"] = r.name;
  j["c"] = std::string(1, r.category);
  j["p"] = r.folder;
  j["f"] = std::move(files);
  j["w"] = r.weights;
  j["v"] = r.variable ? 1 : 0;
  j["i"] = r.italic ? 1 : 0;
  j["l"] = r.languages;
  j["a"] = r.date_added;
  j["d"] = r.designer;
  j["r"] = r.rank;
  return j;
}

// No indentation, and ensure_ascii off so the designer's UTF-8 is written as is; nlohmann's
// default strict handler throws on invalid UTF-8, which parse_family's designer check prevents.
std::string dump(const Json& j) { return j.dump(-1, ' ', false); }

}  // namespace

std::string Diagnostic::to_string() const {
  std::string out = file;
  if (line > 0) out += ":" + std::to_string(line);
  if (line > 0 && column > 0) out += ":" + std::to_string(column);
  return out + ": " + message;
}

// Returns at the first failed check, so a family yields at most one Diagnostic; lines come from
// the parse's location tree and are 0 where the field is absent.
std::variant<ParsedFamily, Diagnostic> parse_family(const std::string& text,
                                                    std::string_view licence_folder,
                                                    std::string_view family_folder,
                                                    std::string_view file) {
  pb::Family family;
  gp::TextFormat::Parser parser;
  Collector collector;
  gp::TextFormat::ParseInfoTree tree;
  // Unknown fields are skipped instead of failing the parse; recorded locations let later checks
  // name the offending field's line.
  parser.AllowUnknownField(true);
  parser.RecordErrorsTo(&collector);
  parser.WriteLocationsTo(&tree);
  if (!parser.ParseFromString(text, &family)) {
    // Used when the parser fails without reporting an error.
    Diagnostic d = collector.first().value_or(Diagnostic{{}, 0, 0, "malformed text format"});
    d.file = file;
    // The parser names the token it found; at the end of the text that token is empty.
    if (d.message.size() >= 5 && d.message.compare(d.message.size() - 5, 5, "got: ") == 0) {
      d.message += "the end of the file (a block left open?)";
    }
    d.message = "malformed METADATA.pb: " + d.message;
    return d;
  }

  const auto* descriptor = pb::Family::descriptor();
  const auto* font_descriptor = pb::Font::descriptor();
  // Index -1 asks for a singular field, an index for one element of a repeated field; the tree
  // counts from 0, hence +1, and a missing nested tree gives 0.
  auto line_of = [](const gp::TextFormat::ParseInfoTree* t, const gp::FieldDescriptor* field,
                    int index) { return t ? t->GetLocation(field, index).line + 1 : 0; };
  auto field = [&](const char* name) { return descriptor->FindFieldByName(name); };
  // Validation errors carry no column, and a negative line becomes 0.
  auto fail = [&](int line, std::string message) {
    return Diagnostic{std::string(file), std::max(line, 0), 0, std::move(message)};
  };

  ParsedFamily parsed;
  parsed.file = file;
  FamilyRecord& r = parsed.record;

  if (!family.has_name()) return fail(0, "no family name (field \"name\" is missing)");
  parsed.name_line = line_of(&tree, field("name"), -1);
  r.name = family.name();
  if (!is_valid_family_name(r.name)) {
    const auto& format = catalogue_format();
    return fail(parsed.name_line,
                "family name \"" + r.name + "\" must be " + std::to_string(format.name_min) +
                    " to " + std::to_string(format.name_max) +
                    " ASCII letters, digits and single blanks, without a blank at either end");
  }

  if (!is_valid_family_folder(family_folder)) {
    return fail(0, "family folder \"" + std::string(family_folder) +
                       "\" must consist of lower-case ASCII letters, digits and \"_\"");
  }
  r.folder = std::string(licence_folder) + "/" + std::string(family_folder);

  if (family.category_size() == 0) return fail(0, "no category (field \"category\" is missing)");
  {
    // Only the last category listed is used.
    int last = family.category_size() - 1;
    auto code = category_code(family.category(last));
    if (!code) {
      return fail(line_of(&tree, field("category"), last),
                  "unknown category \"" + family.category(last) + "\"");
    }
    r.category = *code;
  }

  if (!family.has_date_added()) return fail(0, "no date (field \"date_added\" is missing)");
  if (!is_valid_date(family.date_added())) {
    return fail(line_of(&tree, field("date_added"), -1),
                "date_added \"" + family.date_added() + "\" is not a date like 2012-09-30");
  }
  r.date_added = family.date_added();

  if (!family.has_designer() || family.designer().empty()) {
    return fail(family.has_designer() ? line_of(&tree, field("designer"), -1) : 0,
                "no designer (field \"designer\" is missing or empty)");
  }
  if (!is_valid_utf8(family.designer())) {
    return fail(line_of(&tree, field("designer"), -1), "designer is not valid UTF-8");
  }
  r.designer = family.designer();

  if (family.fonts_size() == 0) return fail(0, "no font files (no \"fonts\" block)");

  // The weight range of the variable fonts, if the family has a wght axis.
  std::optional<std::pair<double, double>> wght_range;
  for (const auto& axis : family.axes()) {
    // When several axes blocks are tagged wght, the last one gives the range.
    if (axis.tag() == "wght") wght_range = {axis.min_value(), axis.max_value()};
  }

  std::set<std::string> seen_files;
  std::set<int> static_weights;
  bool variable_file = false;
  for (int i = 0; i < family.fonts_size(); ++i) {
    const pb::Font& font = family.fonts(i);
    // The i-th fonts block's own location tree; font_line falls back to the block's line when a
    // field has no location of its own.
    const auto* font_tree = tree.GetTreeForNested(field("fonts"), i);
    int block_line = line_of(&tree, field("fonts"), i);
    auto font_line = [&](const char* name) {
      int line = line_of(font_tree, font_descriptor->FindFieldByName(name), -1);
      return line > 0 ? line : block_line;
    };
    if (!font.has_filename()) return fail(block_line, "font entry without a filename");
    const std::string& name = font.filename();
    // The suffix check is case-sensitive: "Foo.otf" and "Foo.TTF" both fail.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".ttf") != 0) {
      return fail(font_line("filename"), "font file \"" + name + "\" is not a .ttf file");
    }
    if (!std::all_of(name.begin(), name.end(), is_valid_file_name_char)) {
      return fail(
          font_line("filename"),
          "font file name \"" + name + "\" may hold only ASCII letters, digits and - _ . [ ] ,");
    }
    // The error points at the second listing of the name.
    if (!seen_files.insert(name).second) {
      return fail(font_line("filename"), "font file \"" + name + "\" is listed twice");
    }
    // Upright at 400 by default; only a static file overwrites the weight below.
    FileEntry entry{name, 0, 400};
    if (font.style() == "italic") {
      entry.italic = 1;
    } else if (font.style() != "normal") {
      return fail(font_line("style"), "style \"" + font.style() + "\" of \"" + name +
                                          "\" is neither \"normal\" nor \"italic\"");
    }
    auto tags = axis_tags(name);
    // Any bracketed tag means the axes get exported; only a wght tag makes the family variable for
    // its weight list.
    variable_file = variable_file || !tags.empty();
    bool has_wght = std::find(tags.begin(), tags.end(), "wght") != tags.end();
    if (has_wght) {
      r.variable = true;
      if (!wght_range) {
        return fail(font_line("filename"), "variable font \"" + name +
                                               "\" has a wght axis but the family has no "
                                               "axes block with tag \"wght\"");
      }
    } else if (tags.empty()) {
      // Static weights must be 100..900 in steps of 100: 450 or 1000 fails.
      if (font.weight() < 100 || font.weight() > 900 || font.weight() % 100 != 0) {
        return fail(font_line("weight"), "weight " + std::to_string(font.weight()) + " of \"" +
                                             name + "\" is not one of 100, 200, …, 900");
      }
      entry.weight = font.weight();
    }
    // A variable font without a weight axis counts as one style at 400.
    if (!has_wght) static_weights.insert(entry.weight);
    r.italic = r.italic || entry.italic == 1;
    r.files.push_back(std::move(entry));
  }

  // E.g. [A italic, B italic, C upright] becomes [C, A, B]; the rest keep their order, and if
  // every file is italic nothing moves.
  if (r.files.front().italic == 1) {
    auto upright = std::find_if(r.files.begin(), r.files.end(),
                                [](const FileEntry& f) { return f.italic == 0; });
    if (upright != r.files.end()) std::rotate(r.files.begin(), upright, upright + 1);
  }

  if (r.variable) {
    // In hundreds, kept within 0..10 before the conversion: an axis value beyond the int range,
    // infinite or not a number must not overflow it. Not a number leaves no weight.
    auto hundreds = [](double value, double if_nan) {
      return static_cast<int>(std::isnan(value) ? if_nan : std::clamp(value, 0.0, 10.0)) * 100;
    };
    // A range of 250..720 gives ceil(2.5) = 3, i.e. 300, and floor(7.2) = 7, i.e. 700, so the
    // weights are 300 to 700; a NaN minimum becomes 1000 and a NaN maximum 0, leaving the loop
    // empty.
    int from = hundreds(std::ceil(wght_range->first / 100.0), 10.0);
    int to = hundreds(std::floor(wght_range->second / 100.0), 0.0);
    // The bounds keep the list within 100..900 even when clamping gave 0 or 1000.
    for (int weight = std::max(from, 100); weight <= std::min(to, 900); weight += 100) {
      r.weights.push_back(weight);
    }
    // E.g. 350..420 yields only 400 and fails; the error points at the last axes entry tagged
    // wght.
    if (r.weights.size() < 2) {
      int wght_index = 0;
      for (int i = 0; i < family.axes_size(); ++i) {
        if (family.axes(i).tag() == "wght") wght_index = i;
      }
      std::ostringstream range;
      range << wght_range->first << " to " << wght_range->second;
      return fail(line_of(&tree, field("axes"), wght_index),
                  "wght axis range " + range.str() + " holds fewer than two of 100, 200, …, 900");
    }
  } else {
    // The set gives ascending weights without duplicates.
    r.weights.assign(static_weights.begin(), static_weights.end());
  }

  // Axes are exported for any family with a bracketed file name, with or without wght.
  if (variable_file) r.axes = family_axes(family);

  std::set<std::string> languages;
  for (const auto& subset : family.subsets()) {
    // The set sorts the codes and removes duplicates from subsets sharing a code.
    if (auto code = language_code(subset)) languages.emplace(*code);
  }
  r.languages.assign(languages.begin(), languages.end());
  return parsed;
}

// One name per line: blanks and tabs around it and a trailing CR are removed, and empty lines and
// lines whose first non-blank is '#' are skipped; "  Roboto \r" gives "Roboto".
std::variant<std::vector<std::string>, Diagnostic> parse_ranking(const std::string& text,
                                                                 std::string_view file) {
  std::vector<std::string> names;
  std::map<std::string, int> lines;
  std::istringstream in(text);
  std::string line;
  // number counts skipped lines too, so a duplicate is reported with the file's real line numbers.
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    auto last = line.find_last_not_of(" \t");
    std::string name = line.substr(first, last - first + 1);
    // Names match exactly and case-sensitively, so "roboto" and "Roboto" are two entries.
    auto [it, inserted] = lines.emplace(name, number);
    if (!inserted) {
      return Diagnostic{
          std::string(file), number, 0,
          "\"" + name + "\" is ranked twice (first on line " + std::to_string(it->second) + ")"};
    }
    names.push_back(std::move(name));
  }
  return names;
}

// Licence folders are visited in catalogue_format()'s order and family folders sorted within each,
// so the result, and which of two clashing names is kept, does not depend on directory listing
// order.
Collection collect_families(const fs::path& root) {
  Collection out;
  bool any_folder = false;
  std::map<std::string, std::string> by_name;  // lower-case name -> file
  for (const std::string& licence : catalogue_format().licence_folders) {
    fs::path dir = root / licence;
    // A missing licence folder is skipped; only when none exists does the function throw.
    if (!fs::is_directory(dir)) continue;
    any_folder = true;
    std::vector<fs::path> families;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.is_directory()) families.push_back(entry.path());
    }
    std::sort(families.begin(), families.end());
    for (const auto& folder : families) {
      fs::path metadata = folder / "METADATA.pb";
      if (!fs::is_regular_file(metadata)) {
        out.problems.push_back({folder.string(), 0, 0, "family folder without METADATA.pb"});
        continue;
      }
      auto result =
          parse_family(read_file(metadata), licence, folder.filename().string(), metadata.string());
      if (auto* problem = std::get_if<Diagnostic>(&result)) {
        out.problems.push_back(std::move(*problem));
        continue;
      }
      auto& family = std::get<ParsedFamily>(result);
      // Keyed by the lower-cased name, so "Roboto" and "ROBOTO" clash; the one found first stays,
      // and the later one becomes a problem.
      auto [it, inserted] = by_name.emplace(lower(family.record.name), family.file);
      if (!inserted) {
        out.problems.push_back({family.file, family.name_line, 0,
                                "family name \"" + family.record.name + "\" is already used by " +
                                    it->second + " (names must differ also in case)"});
        continue;
      }
      out.families.push_back(std::move(family));
    }
  }
  if (!any_folder) {
    throw std::runtime_error(root.string() + ": holds no ofl, apache or ufl folder");
  }
  return out;
}

void order_families(std::vector<FamilyRecord>& families) {
  // Orders by the licence's position in licence_folders, then by the whole folder path.
  std::stable_sort(families.begin(), families.end(),
                   [](const FamilyRecord& a, const FamilyRecord& b) {
                     auto la = licence_index(a.folder);
                     auto lb = licence_index(b.folder);
                     if (la != lb) return la < lb;
                     return a.folder < b.folder;
                   });
}

// Every family is reset to unranked, then names matching a family exactly get 0, 1, 2, … in list
// order, and names without a family are returned; a negative max_ranked means no limit. E.g. list
// A, X, B with families A and B and max_ranked 1: A gets 0, the loop stops before X, so X goes
// unreported and B stays unranked.
std::vector<std::string> assign_ranks(std::vector<FamilyRecord>& families,
                                      const std::vector<std::string>& ranking, int max_ranked) {
  // Views of the names and pointers into families stay valid because the vector is not resized
  // here.
  std::map<std::string_view, FamilyRecord*> by_name;
  for (auto& family : families) {
    family.rank = catalogue_format().unranked;
    by_name.emplace(family.name, &family);
  }
  std::vector<std::string> unmatched;
  int next = 0;
  for (const auto& name : ranking) {
    if (max_ranked >= 0 && next >= max_ranked) break;
    auto it = by_name.find(name);
    if (it == by_name.end()) {
      unmatched.push_back(name);
    } else if (it->second->rank == catalogue_format().unranked) {
      it->second->rank = next++;
    }
  }
  return unmatched;
}

bool is_valid_revision(std::string_view revision) {
  // Exactly 40 lower-case hex digits: an abbreviated or upper-case id fails.
  return revision.size() == 40 && std::all_of(revision.begin(), revision.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string record_json(const FamilyRecord& record) { return dump(record_to_json(record)); }

std::string catalogue_json(const std::vector<FamilyRecord>& families, std::string_view revision) {
  Json fonts = Json::array();
  for (const auto& family : families) fonts.push_back(record_to_json(family));
  Json doc;
  doc["_info"] = std::string(kInfo);
  // The source base followed by the revision and a slash.
  doc["src"] = catalogue_format().source_base + std::string(revision) + "/";
  doc["count"] = families.size();
  doc["fonts"] = std::move(fonts);
  return dump(doc);
}

// Families without axes are left out; each axis is [tag, min, max] plus the default when known,
// and ordered_json keeps the families' order.
std::string axes_json(const std::vector<FamilyRecord>& families) {
  Json by_family = Json::object();
  for (const auto& family : families) {
    if (family.axes.empty()) continue;
    Json axes = Json::array();
    for (const auto& axis : family.axes) {
      Json entry = Json::array({axis.tag, axis_number(axis.min), axis_number(axis.max)});
      if (axis.default_value) entry.push_back(axis_number(*axis.default_value));
      axes.push_back(std::move(entry));
    }
    by_family[family.name] = std::move(axes);
  }
  Json doc;
  doc["axes"] = std::move(by_family);
  return dump(doc);
}

BuildResult build(const fs::path& root, const fs::path& ranking_file, std::string_view revision,
                  int max_ranked) {
  // Revision and ranking are checked before the tree is read, so these failures throw early.
  if (!is_valid_revision(revision)) {
    throw std::runtime_error("revision \"" + std::string(revision) +
                             "\" is not a 40-digit lower-case hexadecimal commit id");
  }
  auto ranking = parse_ranking(read_file(ranking_file), ranking_file.string());
  if (auto* problem = std::get_if<Diagnostic>(&ranking)) {
    throw std::runtime_error(problem->to_string());
  }
  Collection collection = collect_families(root);
  std::vector<FamilyRecord> records;
  records.reserve(collection.families.size());
  for (auto& family : collection.families) records.push_back(std::move(family.record));
  // The catalogue lists families in this order, whatever order they were collected in.
  order_families(records);

  BuildResult result;
  result.unmatched_ranking =
      assign_ranks(records, std::get<std::vector<std::string>>(ranking), max_ranked);
  result.json = catalogue_json(records, revision);
  result.axes_json = axes_json(records);
  result.problems = std::move(collection.problems);
  result.family_count = records.size();
  return result;
}

}  // namespace velkin::catalogue

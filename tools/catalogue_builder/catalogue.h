// Builds the page's font catalogue (fonts.json) from a folder laid out like the Google Fonts
// repository: <licence folder>/<family folder>/METADATA.pb.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "catalogue_format.h"

namespace velkin::catalogue {

struct FileEntry {
  std::string name;
  int italic = 0;
  int weight = 400;
  bool operator==(const FileEntry&) const = default;
};

// One variation axis of a family. Without a default the axis is still requested with its range,
// but the page offers no slider for it.
struct Axis {
  std::string tag;
  float min = 0, max = 0;
  std::optional<float> default_value;
  bool operator==(const Axis&) const = default;
};

struct FamilyRecord {
  std::string name;                        // n
  char category = 's';                     // c
  std::string folder;                      // p: "<licence>/<family folder>"
  std::vector<FileEntry> files;            // f
  std::vector<int> weights;                // w
  bool variable = false;                   // v
  bool italic = false;                     // i
  std::vector<std::string> languages;      // l
  std::string date_added;                  // a
  std::string designer;                    // d
  int rank = catalogue_format().unranked;  // r
  // Not part of the record: written to the axes asset, for families with a variable font.
  std::vector<Axis> axes;
};

// A problem in the input, pointing at the file and, where known, the line (1-based).
struct Diagnostic {
  std::string file;
  int line = 0;
  int column = 0;
  std::string message;
  std::string to_string() const;
};

struct ParsedFamily {
  FamilyRecord record;
  std::string file;   // the METADATA.pb it came from, for messages
  int name_line = 0;  // line of its name field
};

// Parses one METADATA.pb text and derives the family record. `file` names the text in
// diagnostics.
std::variant<ParsedFamily, Diagnostic> parse_family(const std::string& text,
                                                    std::string_view licence_folder,
                                                    std::string_view family_folder,
                                                    std::string_view file);

// Family names from a ranking file: one per line, most popular first; blank lines and lines
// starting with "#" are ignored. A name listed twice is an error.
std::variant<std::vector<std::string>, Diagnostic> parse_ranking(const std::string& text,
                                                                 std::string_view file);

struct Collection {
  std::vector<ParsedFamily> families;  // valid families, in catalogue order
  std::vector<Diagnostic> problems;    // one per rejected family
};

// Reads every family folder under the licence folders of `root`. A family with a problem is
// left out and reported in `problems`; so is the second of two families whose names are
// equal regardless of case.
Collection collect_families(const std::filesystem::path& root);

// Sorts records into catalogue order: licence folder (ofl, apache, ufl), then folder.
void order_families(std::vector<FamilyRecord>& families);

// Gives ranks 0..N-1 to the ranked families present, in ranking order, stopping after
// `max_ranked` families when it is not negative; every other family stays unranked. Returns the
// ranking's names looked at that match no family.
std::vector<std::string> assign_ranks(std::vector<FamilyRecord>& families,
                                      const std::vector<std::string>& ranking, int max_ranked = -1);

bool is_valid_revision(std::string_view revision);

// The compact JSON text of one record, as it stands in the catalogue.
std::string record_json(const FamilyRecord& record);

// The whole catalogue document for records already ordered and ranked.
std::string catalogue_json(const std::vector<FamilyRecord>& families, std::string_view revision);

// The axes asset: {"axes":{"<name>":[["<tag>",min,max,default],...],...}} for every family
// with axes, in catalogue order; an axis without a default has three members.
std::string axes_json(const std::vector<FamilyRecord>& families);

// Reads `root` and `ranking_file` and returns the catalogue text. Problems go to `problems`;
// the caller decides whether they are fatal. Throws std::runtime_error when a file cannot be
// read or the ranking is malformed.
struct BuildResult {
  std::string json;
  std::string axes_json;
  std::vector<Diagnostic> problems;
  std::vector<std::string> unmatched_ranking;
  std::size_t family_count = 0;
};
BuildResult build(const std::filesystem::path& root, const std::filesystem::path& ranking_file,
                  std::string_view revision = catalogue_format().source_revision,
                  int max_ranked = -1);

}  // namespace velkin::catalogue

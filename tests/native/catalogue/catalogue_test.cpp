/*
 * Tests the catalogue builder: METADATA.pb text is parsed into a family record, records are ranked
 * and ordered, and a repository folder becomes the fonts and axes JSON documents. Most cases build
 * METADATA.pb text from small helpers, parse it under the licence folder "ofl" and reduce the
 * variant result to one string, the record's JSON or the diagnostic text, so each parameterised
 * case is one comparison. Later tests write a small repository into a temporary folder for
 * cat::build and collect_families. The last ones run the builder program through the shell and
 * check its exit status and what it wrote to stderr.
 */
#include "catalogue.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace cat = velkin::catalogue;
namespace fs = std::filesystem;

namespace {

// A folder under the system temp directory, removed again at scope end.
class TempDir {
 public:
  // A random number from std::random_device names the folder, so runs at the same time are
  // unlikely to share one.
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("velkin-catalogue-" + std::to_string(rd()));
    fs::create_directories(path_);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Not copyable: each copy would remove the same folder when it went out of scope.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

  // Creates any missing parent folders, then writes in binary mode so line endings reach the file
  // as given; the path is relative to the temp folder.
  void write(const fs::path& relative, const std::string& text) const {
    fs::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative, std::ios::binary) << text;
  }

 private:
  fs::path path_;
};

// Reads a whole file in binary mode; a file that cannot be opened gives an empty string.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string font(const std::string& file, const std::string& style = "normal", int weight = 400) {
  return "fonts {\n  name: \"X\"\n  style: \"" + style + "\"\n  weight: " + std::to_string(weight) +
         "\n  filename: \"" + file + "\"\n  post_script_name: \"X-Regular\"\n}\n";
}

std::string axis(const std::string& tag, double from, double to) {
  std::ostringstream out;
  out << "axes {\n  tag: \"" << tag << "\"\n  min_value: " << from << "\n  max_value: " << to
      << "\n}\n";
  return out.str();
}

// The head of a METADATA.pb, with the fields every family needs.
std::string head(const std::string& name, const std::string& category = "SANS_SERIF") {
  return "name: \"" + name + "\"\ndesigner: \"Jane Doe\"\nlicense: \"OFL\"\ncategory: \"" +
         category + "\"\ndate_added: \"2012-09-30\"\n";
}

// Parses under licence folder "ofl", so the record's "p" member reads ofl/ plus the folder; a
// diagnostic comes back prefixed with ERROR so it can never equal an expected record.
std::string parse_to_json(const std::string& text, const std::string& folder) {
  auto result = cat::parse_family(text, "ofl", folder, "METADATA.pb");
  if (auto* problem = std::get_if<cat::Diagnostic>(&result)) return "ERROR " + problem->to_string();
  return cat::record_json(std::get<cat::ParsedFamily>(result).record);
}

// Uses the path ofl/family/METADATA.pb that each expected message starts with; a parse that
// succeeds gives "no error".
std::string parse_error(const std::string& text, const std::string& folder = "family") {
  auto result = cat::parse_family(text, "ofl", folder, "ofl/family/METADATA.pb");
  if (auto* problem = std::get_if<cat::Diagnostic>(&result)) return problem->to_string();
  return "no error";
}

// what labels the case in a failure, folder is the family folder, metadata the METADATA.pb text
// and record the exact JSON expected.
struct RecordCase {
  const char* what;
  std::string folder;
  std::string metadata;
  std::string record;
};

class RecordFromMetadata : public testing::TestWithParam<RecordCase> {};

// w follows the wght axis in whole hundreds: 100 to 900 gives all nine, 250 to 1000 gives 300 to
// 900, 100 to 200 gives just 100 and 200. Without a wght axis the family counts as static at 400,
// whatever weight its block names, as Honk's 100 shows.
TEST_P(RecordFromMetadata, DerivesRecord) {
  EXPECT_EQ(parse_to_json(GetParam().metadata, GetParam().folder), GetParam().record)
      << GetParam().what;
}

// Record members as the cases show them: n name, c a one-letter category (SERIF r, SANS_SERIF s,
// MONOSPACE m, DISPLAY d, HANDWRITING h), p the folder path, f files as name, italic flag and
// weight, w weights, v and i the variable and italic flags, l sorted subset codes, a the date, d
// the designer, r the rank, 9999 before ranking. Upright files precede italic ones, each group in
// listed order; variable files appear at 400.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, RecordFromMetadata,
    testing::Values(
        RecordCase{"static family: distinct weights of upright and italic files", "arvo",
                   head("Arvo", "SERIF") + font("Arvo-Regular.ttf") +
                       font("Arvo-Italic.ttf", "italic") + font("Arvo-Bold.ttf", "normal", 700) +
                       font("Arvo-BoldItalic.ttf", "italic", 700) +
                       "subsets: \"latin\"\nsubsets: \"menu\"\n",
                   R"({"n":"Arvo","c":"r","p":"ofl/arvo","f":[["Arvo-Regular.ttf",0,400],)"
                   R"(["Arvo-Italic.ttf",1,400],["Arvo-Bold.ttf",0,700],)"
                   R"(["Arvo-BoldItalic.ttf",1,700]],"w":[400,700],"v":0,"i":1,"l":["la"],)"
                   R"("a":"2012-09-30","d":"Jane Doe","r":9999})"},
        RecordCase{"variable with italics; unknown fields and blocks of the full schema skipped",
                   "roboto",
                   head("Roboto") + font("Roboto[wdth,wght].ttf") +
                       font("Roboto-Italic[wdth,wght].ttf", "italic") +
                       "subsets: \"latin\"\nsubsets: \"cyrillic\"\n" + axis("wdth", 75, 100) +
                       axis("wght", 100, 900) +
                       "source {\n  repository_url: \"https://example.org/x\"\n  files {\n"
                       "    source_file: \"OFL.txt\"\n    dest_file: \"OFL.txt\"\n  }\n}\n"
                       "registry_default_overrides {\n  key: \"opsz\"\n  value: 16.0\n}\n"
                       "stroke: SANS_SERIF\nprimary_script: \"Latn\"\n",
                   R"({"n":"Roboto","c":"s","p":"ofl/roboto","f":[["Roboto[wdth,wght].ttf",0,400],)"
                   R"(["Roboto-Italic[wdth,wght].ttf",1,400]],)"
                   R"("w":[100,200,300,400,500,600,700,800,900],"v":1,"i":1,"l":["cy","la"],)"
                   R"("a":"2012-09-30","d":"Jane Doe","r":9999})"},
        RecordCase{"variable without italics: only whole hundreds inside the axis range",
                   "recursive",
                   head("Recursive") + font("Recursive[CASL,CRSV,MONO,slnt,wght].ttf") +
                       axis("wght", 250, 1000) + axis("slnt", -15, 0),
                   R"({"n":"Recursive","c":"s","p":"ofl/recursive",)"
                   R"("f":[["Recursive[CASL,CRSV,MONO,slnt,wght].ttf",0,400]],)"
                   R"("w":[300,400,500,600,700,800,900],"v":1,"i":0,"l":[],)"
                   R"("a":"2012-09-30","d":"Jane Doe","r":9999})"},
        RecordCase{
            "variable and static files: static files keep their weight, w from the axis",
            "intelonemono",
            head("Intel One Mono", "MONOSPACE") + font("IntelOneMono[wght].ttf") +
                font("IntelOneMono-Italic[wght].ttf", "italic") +
                font("IntelOneMono-Light.ttf", "normal", 300) +
                font("IntelOneMono-BoldItalic.ttf", "italic", 700) + axis("wght", 300, 700),
            R"({"n":"Intel One Mono","c":"m","p":"ofl/intelonemono",)"
            R"("f":[["IntelOneMono[wght].ttf",0,400],["IntelOneMono-Italic[wght].ttf",1,400],)"
            R"(["IntelOneMono-Light.ttf",0,300],["IntelOneMono-BoldItalic.ttf",1,700]],)"
            R"("w":[300,400,500,600,700],"v":1,"i":1,"l":[],)"
            R"("a":"2012-09-30","d":"Jane Doe","r":9999})"},
        RecordCase{"variable font without a weight axis is a static family at 400", "honk",
                   head("Honk", "DISPLAY") + font("Honk[MORF,SHLN].ttf", "normal", 100) +
                       axis("MORF", 0, 45) + axis("SHLN", 0, 100),
                   R"({"n":"Honk","c":"d","p":"ofl/honk","f":[["Honk[MORF,SHLN].ttf",0,400]],)"
                   R"("w":[400],"v":0,"i":0,"l":[],"a":"2012-09-30","d":"Jane Doe","r":9999})"},
        RecordCase{"italic-only family; an upright file listed later moves to the front", "miama",
                   head("Miama", "HANDWRITING") + font("Miama-Regular.ttf", "italic") +
                       font("Miama-BoldItalic.ttf", "italic", 700) +
                       font("Miama-Bold.ttf", "normal", 700),
                   R"({"n":"Miama","c":"h","p":"ofl/miama","f":[["Miama-Bold.ttf",0,700],)"
                   R"(["Miama-Regular.ttf",1,400],["Miama-BoldItalic.ttf",1,700]],)"
                   R"("w":[400,700],"v":0,"i":1,"l":[],"a":"2012-09-30","d":"Jane Doe","r":9999})"},
        RecordCase{
            "subsets: the eleven codes sorted once each, all other subsets dropped", "notosans",
            head("Noto Sans") + font("NotoSans-Regular.ttf") +
                "subsets: \"vietnamese\"\nsubsets: \"chinese-hongkong\"\n"
                "subsets: \"chinese-simplified\"\nsubsets: \"chinese-traditional\"\n"
                "subsets: \"korean\"\nsubsets: \"japanese\"\nsubsets: \"thai\"\n"
                "subsets: \"devanagari\"\nsubsets: \"hebrew\"\nsubsets: \"arabic\"\n"
                "subsets: \"greek\"\nsubsets: \"greek-ext\"\nsubsets: \"cyrillic\"\n"
                "subsets: \"cyrillic-ext\"\nsubsets: \"latin\"\nsubsets: \"latin-ext\"\n"
                "subsets: \"khmer\"\nsubsets: \"menu\"\nsubsets: \"math\"\n",
            R"({"n":"Noto Sans","c":"s","p":"ofl/notosans","f":[["NotoSans-Regular.ttf",0,400]],)"
            R"("w":[400],"v":0,"i":0,)"
            R"("l":["ar","cy","gr","he","hi","ja","ko","la","th","vi","zh"],)"
            R"("a":"2012-09-30","d":"Jane Doe","r":9999})"},
        RecordCase{
            "of several categories the last one counts; non-ASCII designer kept", "chivomono",
            "name: \"Chivo Mono\"\ndesigner: \"Omnibus-Type, Héctor Gatti & Co.\"\n"
            "category: \"SANS_SERIF\"\ncategory: \"MONOSPACE\"\n"
            "date_added: \"2022-10-04\"\n" +
                font("ChivoMono[wght].ttf") + axis("wght", 100, 200),
            R"({"n":"Chivo Mono","c":"m","p":"ofl/chivomono","f":[["ChivoMono[wght].ttf",0,400]],)"
            R"("w":[100,200],"v":1,"i":0,"l":[],"a":"2022-10-04",)"
            R"("d":"Omnibus-Type, Héctor Gatti & Co.","r":9999})"}));

// The axes asset of one family parsed from `text`, or the error.
std::string axes_of(const std::string& text) {
  // The same parse as parse_to_json, but written through axes_json for a one-record list, so a
  // case sees only the axes document.
  auto result = cat::parse_family(text, "ofl", "family", "METADATA.pb");
  if (auto* problem = std::get_if<cat::Diagnostic>(&result)) return "ERROR " + problem->to_string();
  return cat::axes_json({std::get<cat::ParsedFamily>(result).record});
}

// An axes block that also carries its own default_value between the range ends.
std::string axis_default(const std::string& tag, double from, double to, double fallback) {
  std::ostringstream out;
  out << "axes {\n  tag: \"" << tag << "\"\n  min_value: " << from
      << "\n  default_value: " << fallback << "\n  max_value: " << to << "\n}\n";
  return out.str();
}

// A registry_default_overrides entry, which sets the default of one tag for the whole family.
std::string override_default(const std::string& tag, double value) {
  std::ostringstream out;
  out << "registry_default_overrides {\n  key: \"" << tag << "\"\n  value: " << value << "\n}\n";
  return out.str();
}

// what labels the case, metadata is the METADATA.pb text and axes the exact axes document
// expected.
struct AxesCase {
  const char* what;
  std::string metadata;
  std::string axes;
};

class AxesFromMetadata : public testing::TestWithParam<AxesCase> {};

// Each axis is written as tag, min, max and, where there is one, a default clamped into the range:
// Roboto Flex's wght 500 to 1000 gets 500 and wdth 62.5 to 75 gets 75, while GRAD and opsz carry
// none. In the Recursive case the override gives opsz 16, wght stays 400 despite its block's 300,
// and CASL's own default 2 is clamped to 1.
TEST_P(AxesFromMetadata, WritesRangesAndDefaults) {
  EXPECT_EQ(axes_of(GetParam().metadata), GetParam().axes) << GetParam().what;
}

// In the last case only the first wght block survives: wd is rejected as a tag, wdth 100 to 100 is
// empty, MORF runs backwards, SHLN starts at nan, the second wght repeats a tag and ital has no
// max_value.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, AxesFromMetadata,
    testing::Values(
        AxesCase{"static family: no axes, even with an axes block",
                 head("Arvo") + font("Arvo-Regular.ttf") + axis("wght", 100, 900),
                 R"({"axes":{}})"},
        AxesCase{"registered defaults clamped into the range; lower-case tags first, each "
                 "group in order; fractional ranges exact",
                 head("Roboto Flex") + font("RobotoFlex[GRAD,XOPQ,opsz,slnt,wdth,wght].ttf") +
                     axis("XOPQ", 27, 175) + axis("wght", 500, 1000) + axis("GRAD", -200, 150) +
                     axis("wdth", 62.5, 75) + axis("slnt", -10, 0) + axis("opsz", 8, 144),
                 R"({"axes":{"Roboto Flex":[["opsz",8,144],["slnt",-10,0,0],)"
                 R"(["wdth",62.5,75,75],["wght",500,1000,500],["GRAD",-200,150],)"
                 R"(["XOPQ",27,175]]}})"},
        AxesCase{"the family's override wins; a custom axis's own default counts, a registered "
                 "axis's does not",
                 head("Recursive") + font("Recursive[CASL,CRSV,YEAR,opsz,wght].ttf") +
                     axis_default("wght", 300, 1000, 300) + axis_default("CRSV", 0, 1, 0.5) +
                     axis_default("CASL", 0, 1, 2) + axis("opsz", 10, 72) +
                     axis("YEAR", 1979, 2050) + override_default("opsz", 16) +
                     override_default("YEAR", 1979),
                 R"({"axes":{"Recursive":[["opsz",10,72,16],["wght",300,1000,400],)"
                 R"(["CASL",0,1,1],["CRSV",0,1,0.5],["YEAR",1979,2050,1979]]}})"},
        AxesCase{"a variable font without a weight axis: a static record, but its axes count",
                 head("Ballet") + font("Ballet[opsz].ttf") + axis("opsz", 16, 72) +
                     override_default("opsz", 16.5),
                 R"({"axes":{"Ballet":[["opsz",16,72,16.5]]}})"},
        AxesCase{"unusable axes left out: bad tag, empty or reversed range, not a number, "
                 "second of a tag",
                 head("Honk") + font("Honk[MORF,SHLN,wdth,wght].ttf") + axis("wght", 100, 900) +
                     axis("wd", 75, 100) + axis("wdth", 100, 100) + axis("MORF", 45, 0) +
                     axis("SHLN", NAN, 100) + axis("wght", 200, 300) +
                     "axes {\n  tag: \"ital\"\n  min_value: 0\n}\n",
                 R"({"axes":{"Honk":[["wght",100,900,400]]}})"}));

// what labels the case, metadata is the METADATA.pb text and message the full diagnostic expected.
struct ErrorCase {
  const char* what;
  std::string metadata;
  std::string message;
};

class BadMetadata : public testing::TestWithParam<ErrorCase> {};

// Each message starts with the file path; syntax errors add line and column, rule errors the line
// of the offending field, and errors about an absent field or block no line at all.
TEST_P(BadMetadata, NamesFileAndLine) {
  EXPECT_EQ(parse_error(GetParam().metadata), GetParam().message) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, BadMetadata,
    testing::Values(
        ErrorCase{"unterminated block", head("Abel") + "fonts {\n  filename: \"Abel.ttf\"\n",
                  "ofl/family/METADATA.pb:8:1: malformed METADATA.pb: Expected identifier, got: "
                  "the end of the file (a block left open?)"},
        ErrorCase{"unquoted string", "name: Abel\n",
                  "ofl/family/METADATA.pb:1:7: malformed METADATA.pb: Expected string, got: Abel"},
        ErrorCase{"singular field twice", head("Abel") + "name: \"Abel\"\n",
                  "ofl/family/METADATA.pb:6:5: malformed METADATA.pb: Non-repeated field "
                  "\"name\" is specified multiple times."},
        ErrorCase{"no name", "designer: \"X\"\n" + font("Abel.ttf"),
                  "ofl/family/METADATA.pb: no family name (field \"name\" is missing)"},
        ErrorCase{"two blanks in the name",
                  "# comment\n" + head("Open  Sans") + font("OpenSans.ttf"),
                  "ofl/family/METADATA.pb:2: family name \"Open  Sans\" must be 2 to 33 ASCII "
                  "letters, digits and single blanks, without a blank at either end"},
        ErrorCase{"one character", head("A") + font("A.ttf"),
                  "ofl/family/METADATA.pb:1: family name \"A\" must be 2 to 33 ASCII letters, "
                  "digits and single blanks, without a blank at either end"},
        ErrorCase{"34 characters", head(std::string(34, 'x')) + font("A.ttf"),
                  "ofl/family/METADATA.pb:1: family name \"" + std::string(34, 'x') +
                      "\" must be 2 to 33 ASCII letters, digits and single blanks, without a "
                      "blank at either end"},
        ErrorCase{"hyphen and trailing blank", head("Bad-Name ") + font("A.ttf"),
                  "ofl/family/METADATA.pb:1: family name \"Bad-Name \" must be 2 to 33 ASCII "
                  "letters, digits and single blanks, without a blank at either end"},
        ErrorCase{"non-ASCII name", head("Ümlaut") + font("A.ttf"),
                  "ofl/family/METADATA.pb:1: family name \"Ümlaut\" must be 2 to 33 ASCII "
                  "letters, digits and single blanks, without a blank at either end"},
        ErrorCase{"font file not .ttf", head("Abel") + font("Abel.ttf") + font("Abel-Bold.otf"),
                  "ofl/family/METADATA.pb:17: font file \"Abel-Bold.otf\" is not a .ttf file"},
        ErrorCase{"blank in a file name", head("Abel") + font("Abel Regular.ttf"),
                  "ofl/family/METADATA.pb:10: font file name \"Abel Regular.ttf\" may hold only "
                  "ASCII letters, digits and - _ . [ ] ,"},
        ErrorCase{"file listed twice", head("Abel") + font("Abel.ttf") + font("Abel.ttf"),
                  "ofl/family/METADATA.pb:17: font file \"Abel.ttf\" is listed twice"},
        ErrorCase{"weight not a multiple of 100", head("Abel") + font("Abel.ttf", "normal", 450),
                  "ofl/family/METADATA.pb:9: weight 450 of \"Abel.ttf\" is not one of 100, 200, "
                  "…, 900"},
        ErrorCase{"unknown style", head("Abel") + font("Abel.ttf", "oblique"),
                  "ofl/family/METADATA.pb:8: style \"oblique\" of \"Abel.ttf\" is neither "
                  "\"normal\" nor \"italic\""},
        ErrorCase{"no fonts", head("Abel"),
                  "ofl/family/METADATA.pb: no font files (no \"fonts\" block)"},
        ErrorCase{"unknown category", head("Abel", "SCRIPT") + font("Abel.ttf"),
                  "ofl/family/METADATA.pb:4: unknown category \"SCRIPT\""},
        ErrorCase{"bad date",
                  "name: \"Abel\"\ndesigner: \"X\"\ncategory: \"SERIF\"\n"
                  "date_added: \"2012-9-30\"\n" +
                      font("Abel.ttf"),
                  "ofl/family/METADATA.pb:4: date_added \"2012-9-30\" is not a date like "
                  "2012-09-30"},
        ErrorCase{"empty designer",
                  "name: \"Abel\"\ndesigner: \"\"\ncategory: \"SERIF\"\n"
                  "date_added: \"2012-09-30\"\n" +
                      font("Abel.ttf"),
                  "ofl/family/METADATA.pb:2: no designer (field \"designer\" is missing or "
                  "empty)"},
        ErrorCase{"designer not UTF-8",
                  "name: \"Abel\"\ndesigner: \"Ad\\350le\"\ncategory: \"SERIF\"\n"
                  "date_added: \"2012-09-30\"\n" +
                      font("Abel.ttf"),
                  "ofl/family/METADATA.pb:2: designer is not valid UTF-8"},
        ErrorCase{"wght in the file name without a wght axis",
                  head("Abel") + font("Abel[wght].ttf") + axis("wdth", 75, 100),
                  "ofl/family/METADATA.pb:10: variable font \"Abel[wght].ttf\" has a wght axis "
                  "but the family has no axes block with tag \"wght\""},
        ErrorCase{"wght axis narrower than two hundreds",
                  head("Abel") + font("Abel[wght].ttf") + axis("wght", 350, 480),
                  "ofl/family/METADATA.pb:13: wght axis range 350 to 480 holds fewer than two of "
                  "100, 200, …, 900"},
        ErrorCase{"wght axis range not a number",
                  head("Abel") + font("Abel[wght].ttf") + axis("wght", NAN, 900),
                  "ofl/family/METADATA.pb:13: wght axis range nan to 900 holds fewer than two of "
                  "100, 200, …, 900"},
        ErrorCase{"wght axis range beyond any integer",
                  head("Abel") + font("Abel[wght].ttf") + axis("wght", 1e30, INFINITY),
                  "ofl/family/METADATA.pb:13: wght axis range 1e+30 to inf holds fewer than two "
                  "of 100, 200, …, 900"},
        ErrorCase{"axis block with a value that is no number",
                  head("Abel") + font("Abel[wdth,wght].ttf") + axis("wght", 100, 900) +
                      "axes {\n  tag: \"wdth\"\n  min_value: \"wide\"\n}\n",
                  "ofl/family/METADATA.pb:20:14: malformed METADATA.pb: Expected double, got: "
                  "\"wide\""},
        ErrorCase{"axis block left open",
                  head("Abel") + font("Abel[wght].ttf") + "axes {\n  tag: \"wght\"\n",
                  "ofl/family/METADATA.pb:15:1: malformed METADATA.pb: Expected identifier, "
                  "got: the end of the file (a block left open?)"}));

// The folder is checked apart from the name: upper-case letters fail, while an underscore passes
// and the folder need not spell the family name.
TEST(Catalogue, FamilyFolderOutsideTheRulesIsRejected) {
  EXPECT_EQ(parse_error(head("Abel") + font("Abel.ttf"), "Abel"),
            "ofl/family/METADATA.pb: family folder \"Abel\" must consist of lower-case ASCII "
            "letters, digits and \"_\"");
  EXPECT_EQ(parse_error(head("Noto Sans NKo") + font("A.ttf"), "notosansnko_todelist"), "no error");
}

TEST(Catalogue, RankingSkipsCommentsAndBlankLinesAndRejectsRepeats) {
  // Lines starting with # and empty lines are skipped, a trailing carriage return and surrounding
  // blanks are dropped, so "  Open Sans  " counts as Open Sans; the second argument names the
  // source in diagnostics.
  auto names = cat::parse_ranking("# source: x\nRoboto\r\n\n  Open Sans  \n#Lato\nAbel\n", "r");
  ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(names));
  EXPECT_EQ(std::get<std::vector<std::string>>(names),
            (std::vector<std::string>{"Roboto", "Open Sans", "Abel"}));

  // A repeated name is an error giving the line of both occurrences.
  auto repeated = cat::parse_ranking("Roboto\nAbel\nRoboto\n", "popularity.txt");
  ASSERT_TRUE(std::holds_alternative<cat::Diagnostic>(repeated));
  EXPECT_EQ(std::get<cat::Diagnostic>(repeated).to_string(),
            "popularity.txt:3: \"Roboto\" is ranked twice (first on line 1)");
}

TEST(Catalogue, RanksRunWithoutGapsOverFamiliesThatExist) {
  // Only the names are set; every other member keeps its default.
  std::vector<cat::FamilyRecord> families(4);
  const char* names[] = {"Abel", "Arvo", "Roboto", "Lato"};
  for (int i = 0; i < 4; ++i) families[i].name = names[i];
  // Ranks count only names found among the families: Gone Sans comes back unmatched and uses up no
  // rank, so Roboto gets 0, Lato 1 and Abel 2, while Arvo, never listed, keeps the unranked value.
  auto unmatched = cat::assign_ranks(families, {"Roboto", "Gone Sans", "Lato", "Abel"});
  EXPECT_EQ(unmatched, std::vector<std::string>{"Gone Sans"});
  EXPECT_EQ(families[0].rank, 2);
  EXPECT_EQ(families[1].rank, cat::catalogue_format().unranked);
  EXPECT_EQ(families[2].rank, 0);
  EXPECT_EQ(families[3].rank, 1);

  // Ranked afresh, limited to the first two that exist.
  cat::assign_ranks(families, {"Roboto", "Gone Sans", "Lato", "Abel"}, 2);
  // Abel's earlier rank 2 does not survive the second call: a family past the limit is set back to
  // unranked.
  EXPECT_EQ(families[0].rank, cat::catalogue_format().unranked);
  EXPECT_EQ(families[2].rank, 0);
  EXPECT_EQ(families[3].rank, 1);
}

// Licence folders come in the order ofl, apache, ufl, which is not alphabetical; inside one,
// folders compare by code point, so "_" sorts before "g" and a_b leads, and aguafinascript
// precedes agudisplay at their fourth letter.
TEST(Catalogue, OrdersByLicenceFolderThenFolderInCodePointOrder) {
  std::vector<cat::FamilyRecord> families(5);
  const char* folders[] = {"ufl/ubuntu", "apache/arimo", "ofl/agudisplay", "ofl/aguafinascript",
                           "ofl/a_b"};
  for (int i = 0; i < 5; ++i) families[i].folder = folders[i];
  cat::order_families(families);
  std::vector<std::string> order;
  for (const auto& f : families) order.push_back(f.folder);
  EXPECT_EQ(order, (std::vector<std::string>{"ofl/a_b", "ofl/aguafinascript", "ofl/agudisplay",
                                             "apache/arimo", "ufl/ubuntu"}));
}

// A small repository folder: one family per licence folder, plus a ranking.
void write_small_repository(const TempDir& dir) {
  dir.write("ufl/ubuntu/METADATA.pb",
            "name: \"Ubuntu\"\ndesigner: \"Dalton Maag\"\n"
            "category: \"SANS_SERIF\"\ndate_added: \"2010-12-20\"\n" +
                font("Ubuntu-Regular.ttf") + "subsets: \"greek\"\nsubsets: \"latin\"\n");
  // Arimo lists its italic file first, so its record shows the upright file moved ahead; its wght
  // axis of 400 to 700 makes it the one family in the axes document.
  dir.write("apache/arimo/METADATA.pb",
            "name: \"Arimo\"\ndesigner: \"Steve Matteson\"\ncategory: \"SANS_SERIF\"\n"
            "date_added: \"2010-12-20\"\n" +
                font("Arimo-Italic[wght].ttf", "italic") + font("Arimo[wght].ttf") +
                axis("wght", 400, 700) + "subsets: \"hebrew\"\n");
  dir.write("ofl/buda/METADATA.pb",
            "name: \"Buda\"\ndesigner: \"Adèle Antignac\"\n"
            "category: \"DISPLAY\"\ndate_added: \"2010-12-20\"\n" +
                font("Buda-Light.ttf", "normal", 300));
  // Missing matches no family and is reported as unmatched without using up a rank.
  dir.write("popularity.txt", "# most popular first\nUbuntu\nMissing\nBuda\n");
}

// Fonts are written in folder order, ofl/buda, apache/arimo, ufl/ubuntu, not by rank; Ubuntu is
// ranked 0 and Buda 1 because Missing is skipped, Arimo stays at 9999, and the revision passed in
// becomes part of the src address.
TEST(Catalogue, WritesTheExactDocumentLayout) {
  TempDir dir;
  write_small_repository(dir);
  auto result = cat::build(dir.path(), dir.path() / "popularity.txt",
                           "0123456789abcdef0123456789abcdef01234567");
  EXPECT_TRUE(result.problems.empty());
  EXPECT_EQ(result.unmatched_ranking, std::vector<std::string>{"Missing"});
  EXPECT_EQ(
      result.json,
      R"({"_info":"Velkin Fonts – Schriftenliste (Google Fonts, Open Font License). © KORVANTA.",)"
      R"("src":"https://raw.githubusercontent.com/google/fonts/0123456789abcdef0123456789abcdef01234567/",)"
      R"("count":3,"fonts":[)"
      R"({"n":"Buda","c":"d","p":"ofl/buda","f":[["Buda-Light.ttf",0,300]],"w":[300],"v":0,"i":0,)"
      R"("l":[],"a":"2010-12-20","d":"Adèle Antignac","r":1},)"
      R"({"n":"Arimo","c":"s","p":"apache/arimo","f":[["Arimo[wght].ttf",0,400],)"
      R"(["Arimo-Italic[wght].ttf",1,400]],"w":[400,500,600,700],"v":1,"i":1,"l":["he"],)"
      R"("a":"2010-12-20","d":"Steve Matteson","r":9999},)"
      R"({"n":"Ubuntu","c":"s","p":"ufl/ubuntu","f":[["Ubuntu-Regular.ttf",0,400]],"w":[400],)"
      R"("v":0,"i":0,"l":["gr","la"],"a":"2010-12-20","d":"Dalton Maag","r":0}]})");
  // Arimo's wght default 400 lies inside its range of 400 to 700, so it is written as is.
  EXPECT_EQ(result.axes_json, R"({"axes":{"Arimo":[["wght",400,700,400]]}})");
}

TEST(Catalogue, DocumentAndRecordMembersFollowTheWrittenFormat) {
  TempDir dir;
  write_small_repository(dir);
  // ordered_json keeps members in the order they were written, so both lists compare in order
  // against catalogue_format; no revision is passed here.
  auto doc =
      nlohmann::ordered_json::parse(cat::build(dir.path(), dir.path() / "popularity.txt").json);
  std::vector<std::string> members, record_members;
  for (const auto& [key, value] : doc.items()) members.push_back(key);
  EXPECT_EQ(members, cat::catalogue_format().document_members);
  for (const auto& record : doc["fonts"]) {
    record_members.clear();
    for (const auto& [key, value] : record.items()) record_members.push_back(key);
    EXPECT_EQ(record_members, cat::catalogue_format().record_members);
  }
}

TEST(Catalogue, NamesEqualRegardlessOfCaseAreReportedOnce) {
  TempDir dir;
  dir.write("ofl/abel/METADATA.pb", head("Abel") + font("Abel.ttf"));
  dir.write("ofl/abel2/METADATA.pb", "# copy\n" + head("ABEL") + font("Abel.ttf"));
  dir.write("ofl/empty/README", "no metadata here");
  auto collection = cat::collect_families(dir.path());
  // Problems come in folder order: abel2 before empty.
  ASSERT_EQ(collection.families.size(), 1u);
  ASSERT_EQ(collection.problems.size(), 2u);
  std::string abel = (dir.path() / "ofl/abel/METADATA.pb").string();
  EXPECT_EQ(collection.problems[0].to_string(), (dir.path() / "ofl/abel2/METADATA.pb").string() +
                                                    ":2: family name \"ABEL\" is already used by " +
                                                    abel + " (names must differ also in case)");
  EXPECT_EQ(collection.problems[1].to_string(),
            (dir.path() / "ofl/empty").string() + ": family folder without METADATA.pb");
}

// A revision must be a 40-character commit id in lower-case hex: a branch name and the same length
// in upper case both throw std::runtime_error.
TEST(Catalogue, RejectsARevisionThatIsNotACommitId) {
  TempDir dir;
  write_small_repository(dir);
  EXPECT_THROW(cat::build(dir.path(), dir.path() / "popularity.txt", "main"), std::runtime_error);
  EXPECT_THROW(cat::build(dir.path(), dir.path() / "popularity.txt",
                          "E7DB6CA603FD4862010383FF17FFD6CC4FFAC1C0"),
               std::runtime_error);
}

// Runs the builder program; returns its exit status and what it wrote on stderr.
struct ProgramRun {
  // Exit code of the program, or -1 when it did not exit normally.
  int status;
  std::string err;
};

// The program path and the stderr file are put in single quotes for the shell; stdout is discarded
// and stderr goes to a file in the temp folder, read back after the run.
ProgramRun run_builder(const TempDir& dir, const std::string& args) {
  fs::path err_file = dir.path() / "stderr.txt";
  std::string command = std::string("'") + VELKIN_CATALOGUE_BUILDER + "' " + args + " 2>'" +
                        err_file.string() + "' >/dev/null";
  int status = std::system(command.c_str());
  // WEXITSTATUS is read only once WIFEXITED confirms a normal exit.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(err_file)};
}

TEST(CatalogueBuilderProgram, StopsOnInvalidFamiliesUnlessAskedToSkipThem) {
  TempDir dir;
  write_small_repository(dir);
  dir.write("ofl/broken/METADATA.pb", "name: \"Broken\"\nfonts {\n");
  dir.write("ofl/otf/METADATA.pb", head("Otf") + font("Otf-Regular.otf"));
  std::string out = (dir.path() / "fonts.json").string();
  std::string axes = (dir.path() / "axes.json").string();
  std::string common = "--input '" + dir.path().string() + "' --ranking '" +
                       (dir.path() / "popularity.txt").string() + "' --output '" + out +
                       "' --axes '" + axes + "'";
  std::string broken = (dir.path() / "ofl/broken/METADATA.pb").string();
  std::string otf = (dir.path() / "ofl/otf/METADATA.pb").string();

  // By default any invalid family stops the run with exit status 1, each problem reported after
  // "error: " and neither output file written.
  ProgramRun strict = run_builder(dir, common);
  EXPECT_EQ(strict.status, 1);
  EXPECT_NE(strict.err.find("error: " + broken + ":3:1: malformed METADATA.pb:"), std::string::npos)
      << strict.err;
  EXPECT_NE(
      strict.err.find("error: " + otf + ":10: font file \"Otf-Regular.otf\" is not a .ttf file"),
      std::string::npos)
      << strict.err;
  // The summary counts both invalid families.
  EXPECT_NE(strict.err.find("2 invalid families; no catalogue written"), std::string::npos);
  EXPECT_FALSE(fs::exists(out));

  EXPECT_FALSE(fs::exists(axes));

  // With --skip-invalid the same families are reported after "skipped: " and both documents are
  // written from the three valid ones.
  ProgramRun lenient = run_builder(dir, common + " --skip-invalid");
  EXPECT_EQ(lenient.status, 0) << lenient.err;
  EXPECT_EQ(read(axes), R"({"axes":{"Arimo":[["wght",400,700,400]]}})");
  EXPECT_NE(lenient.err.find("skipped: " + broken + ":3:1:"), std::string::npos) << lenient.err;
  EXPECT_NE(lenient.err.find("skipped: " + otf + ":10:"), std::string::npos) << lenient.err;
  std::string json = read(out);
  EXPECT_NE(json.find(R"("count":3,)"), std::string::npos);
  // Without --revision the addresses point at the shipped catalogue's revision.
  const auto& format = cat::catalogue_format();
  EXPECT_NE(json.find("\"src\":\"" + format.source_base + format.source_revision + "/\""),
            std::string::npos)
      << json.substr(0, 200);
  EXPECT_EQ(json.find("Broken"), std::string::npos);
  // The written catalogue does not end with a newline.
  EXPECT_NE(json.back(), '\n');
}

// With only --input given the program exits with 2 and a usage text; a ranking file that cannot be
// read also gives 2, naming the file.
TEST(CatalogueBuilderProgram, ReportsUsageAndUnreadableInput) {
  TempDir dir;
  ProgramRun usage = run_builder(dir, "--input x");
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("usage:"), std::string::npos);

  ProgramRun missing = run_builder(
      dir, "--input '" + dir.path().string() + "' --ranking /nonexistent/popularity.txt");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("/nonexistent/popularity.txt: cannot be read"), std::string::npos)
      << missing.err;
}

}  // namespace

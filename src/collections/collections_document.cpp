/*
 * Validates and normalises the page's collections document and the arguments of its write command.
 * check_document checks version, revision, starred and collections in that order. It returns the
 * first problem as text, or a rebuilt document that keeps only the format's keys. parse_document
 * limits the size and parses before checking. serialize writes a checked document back with a
 * given revision in a fixed key order, and check_write_request turns the command arguments into a
 * revision and a checked document.
 */
#include "collections/collections_document.h"

#include <optional>
#include <vector>

#include "shell/command_args.h"

namespace velkin::collections {

namespace {

using nlohmann::json;

// This is the command name that appears in the argument refusal texts built below.
inline constexpr std::string_view kWriteCommand = "collections_write";

// The code points of well-formed UTF-8 (no surrogates, no overlong forms); nothing otherwise.
std::optional<std::vector<char32_t>> code_points(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      cp = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, cp = lead & 0x07;
    } else {
      return std::nullopt;
    }
    // The continuation bytes must all be present: a lone "\xC3" at the end gives nothing.
    if (extra > 0 && i + static_cast<std::size_t>(extra) >= text.size()) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      // Six payload bits are added for each continuation byte: C3 A9 gives (0x03 << 6) | 0x29 =
      // 0xE9.
      cp = (cp << 6) | (next & 0x3F);
    }
    // Overlong three- and four-byte forms and surrogates are refused here. Two-byte overlong forms
    // never get this far, because the lead byte must be at least 0xC2.
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return std::nullopt;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// What the page's String.prototype.trim() takes away: white space and line terminators.
bool is_trimmed_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

bool is_family_name(const json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  // The limit counts bytes, not characters, and any well-formed UTF-8 is accepted, including text
  // that is only blanks.
  return !text.empty() && text.size() <= kFamilyNameBytes && code_points(text).has_value();
}

bool is_collection_name(const json& value) {
  if (!value.is_string()) return false;
  const auto cps = code_points(value.get_ref<const std::string&>());
  if (!cps) return false;
  // Trimming and the length limit work on code points, so "  Serif " counts 5.
  std::size_t first = 0, last = cps->size();
  while (first < last && is_trimmed_space((*cps)[first])) ++first;
  while (last > first && is_trimmed_space((*cps)[last - 1])) --last;
  return last - first >= 1 && last - first <= kCollectionNameLength;
}

std::optional<std::uint64_t> revision_of(const json& value) {
  // The parser stores a non-negative integer as unsigned, which is why that case is tested first.
  // A float such as 3.0 passes neither test and is refused.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= kRevisionLimit) return n;
  } else if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= 0 && static_cast<std::uint64_t>(n) <= kRevisionLimit) {
      return static_cast<std::uint64_t>(n);
    }
  }
  return std::nullopt;
}

// A list of family names; the reason it is none, or nothing.
std::optional<std::string> check_members(const json& list, const std::string& where) {
  // Only the first problem is reported, with the index of the offending member.
  if (!list.is_array()) return where + " must be an array";
  if (list.size() > kMemberLimit) {
    return where + " has more than " + std::to_string(kMemberLimit) + " members";
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!is_family_name(list[i])) {
      return where + "[" + std::to_string(i) + "] must be a family name of 1 to " +
             std::to_string(kFamilyNameBytes) + " bytes";
    }
  }
  return std::nullopt;
}

// A refusal carries an empty document; only the problem text matters.
Checked refuse(std::string problem) { return Checked{json(), std::move(problem)}; }

}  // namespace

Checked check_document(const json& value) {
  if (!value.is_object()) return refuse("the document must be an object");
  const auto version = value.find("version");
  // Only an integer 1 passes; a float 1.0 or a string "1" is refused.
  if (version == value.end() || !version->is_number_integer() || version->get<std::int64_t>() != 1)
    return refuse("version must be 1");
  const auto revision = value.find("revision");
  if (revision == value.end() || !revision_of(*revision)) {
    return refuse("revision must be a non-negative integer");
  }
  const auto starred = value.find("starred");
  if (starred == value.end()) return refuse("starred is missing");
  // starred is only checked here and copied unchanged into the rebuilt document below.
  if (auto problem = check_members(*starred, "starred")) return refuse(*problem);
  const auto collections = value.find("collections");
  if (collections == value.end() || !collections->is_array()) {
    return refuse("collections must be an array");
  }
  if (collections->size() > kCollectionLimit) {
    return refuse("there are more than " + std::to_string(kCollectionLimit) + " collections");
  }
  json kept = json::array();
  for (std::size_t i = 0; i < collections->size(); ++i) {
    const json& entry = (*collections)[i];
    const std::string where = "collections[" + std::to_string(i) + "]";
    if (!entry.is_object()) return refuse(where + " must be an object");
    const auto name = entry.find("name");
    if (name == entry.end() || !is_collection_name(*name)) {
      return refuse(where + ".name must have 1 to " + std::to_string(kCollectionNameLength) +
                    " characters after trimming");
    }
    const auto families = entry.find("families");
    if (families == entry.end()) return refuse(where + ".families is missing");
    if (auto problem = check_members(*families, where + ".families")) return refuse(*problem);
    // Only the format's keys are kept, so that nothing unknown is written back.
    kept.push_back(json::object({{"name", *name}, {"families", *families}}));
  }
  json document = json::object();
  document["version"] = 1;
  // The revision is stored as the checked unsigned value, whichever integer form it was parsed as.
  document["revision"] = *revision_of(*revision);
  document["starred"] = *starred;
  document["collections"] = std::move(kept);
  return Checked{std::move(document), {}};
}

Checked parse_document(std::string_view text) {
  // The size is checked before parsing, so an oversized file is never parsed at all.
  if (text.size() > kDocumentLimit) return refuse("the file is larger than 1 MiB");
  // With exceptions turned off, malformed text yields a discarded value instead of throwing.
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return refuse("the file is not JSON");
  return check_document(value);
}

// The revision written is the argument, not the one in the document. The document must already be
// checked, because at() throws on a missing key.
std::string serialize(const json& document, std::uint64_t revision) {
  // The keys in the format's order: version, revision, starred, collections.
  std::string out = "{\"version\":1,\"revision\":" + std::to_string(revision) +
                    ",\"starred\":" + document.at("starred").dump() + ",\"collections\":[";
  bool first = true;
  for (const auto& entry : document.at("collections")) {
    if (!first) out += ',';
    first = false;
    out += "{\"name\":" + entry.at("name").dump() + ",\"families\":" + entry.at("families").dump() +
           "}";
  }
  // The closing brackets are followed by a newline, so the written text ends with one.
  out += "]}\n";
  return out;
}

std::variant<WriteRequest, std::string> check_write_request(const json& args) {
  try {
    const shell::CommandArgs read(kWriteCommand, args);  // refuses anything but null or an object
  } catch (const shell::ArgumentError& e) {
    return std::string(e.what());
  }
  // find is only valid on an object, so a null argument counts as missing the revision key.
  const auto revision = args.is_object() ? args.find("revision") : args.end();
  if (!args.is_object() || revision == args.end()) {
    return shell::missing_key_text(kWriteCommand, "revision");
  }
  const auto number = revision_of(*revision);
  if (!number) {
    return shell::invalid_arg_text(kWriteCommand, "revision",
                                   shell::invalid_type_text(*revision, "a non-negative integer"));
  }
  const auto document = args.find("document");
  if (document == args.end()) return shell::missing_key_text(kWriteCommand, "document");
  Checked checked = check_document(*document);
  // The document's own problem text follows this prefix, for example "invalid document: version
  // must be 1".
  if (!checked.ok()) return "invalid document: " + checked.problem;
  return WriteRequest{*number, std::move(checked.document)};
}

}  // namespace velkin::collections

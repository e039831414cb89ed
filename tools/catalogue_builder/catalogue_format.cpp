/*
 * Parses the catalogue-format JSON compiled into the program into one shared CatalogueFormat,
 * built on the first call to catalogue_format() and returned by reference after that. Each member
 * is read with at(), so a missing key or a value of the wrong JSON type throws, and any such
 * exception comes back as a runtime_error naming the compiled-in format.
 */
#include "catalogue_format.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

namespace velkin::embedded {
extern const std::string_view kCatalogueFormat;
}

namespace velkin::catalogue {
namespace {

CatalogueFormat parse_format(std::string_view text) {
  try {
    auto j = nlohmann::json::parse(text);
    CatalogueFormat f;
    f.document_members = j.at("document_members").get<std::vector<std::string>>();
    f.record_members = j.at("record_members").get<std::vector<std::string>>();
    for (const auto& c : j.at("categories")) {
      auto code = c.at("code").get<std::string>();
      // The code is stored as a single char, so a code such as "ss" or "" is rejected rather than
      // cut short.
      if (code.size() != 1) throw std::runtime_error("category code \"" + code + "\"");
      // emplace keeps the first entry, so a metadata name listed twice maps to its first code.
      f.category_by_metadata.emplace(c.at("metadata").get<std::string>(), code[0]);
    }
    for (const auto& l : j.at("licence_folders")) {
      f.licence_folders.push_back(l.at("folder").get<std::string>());
    }
    for (const auto& l : j.at("languages")) {
      for (const auto& subset : l.at("subsets")) {
        // Each subset maps to its language's code; a subset listed under two languages keeps the
        // first.
        f.language_by_subset.emplace(subset.get<std::string>(), l.at("code").get<std::string>());
      }
    }
    f.unranked = j.at("unranked").get<int>();
    f.name_min = j.at("name_length").at("min").get<std::size_t>();
    f.name_max = j.at("name_length").at("max").get<std::size_t>();
    f.source_base = j.at("source").at("base").get<std::string>();
    f.source_revision = j.at("source").at("revision").get<std::string>();
    return f;
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("compiled-in catalogue format is broken: ") + e.what());
  }
}

}  // namespace

// A function-local static is initialized once even with several threads; if parse_format throws,
// the next call tries again.
const CatalogueFormat& catalogue_format() {
  static const CatalogueFormat format = parse_format(embedded::kCatalogueFormat);
  return format;
}

}  // namespace velkin::catalogue

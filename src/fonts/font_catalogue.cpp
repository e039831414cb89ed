/*
 * Turns the catalogue JSON into a map of families keyed by name. The format description first
 * yields a map from licence folder to licence file. Each record's name, path and file list are
 * then read, and the record gets a licence by the first segment of its path. Both maps compare
 * through std::less<>, so lookups by string_view build no string.
 */
#include "fonts/font_catalogue.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace velkin::fonts {

namespace {

using nlohmann::json;

// Licence folder ("ofl") -> licence file ("OFL.txt").
std::map<std::string, std::string, std::less<>> licence_files(std::string_view format_json) {
  // Parsed with exceptions on and outside parse()'s try block, so a malformed description leaves
  // parse() as an nlohmann exception.
  const json format = json::parse(format_json);
  std::map<std::string, std::string, std::less<>> out;
  for (const auto& entry : format.at("licence_folders")) {
    out.emplace(entry.at("folder").get<std::string>(), entry.at("licence_file").get<std::string>());
  }
  return out;
}

}  // namespace

FontCatalogue FontCatalogue::parse(std::string_view fonts_json, std::string_view format_json) {
  const auto licences = licence_files(format_json);
  // With exceptions off, bad JSON yields a discarded value; that value fails is_object(), so the
  // runtime_error below is thrown.
  const json doc = json::parse(fonts_json, nullptr, false);
  if (!doc.is_object() || !doc.contains("src") || !doc["src"].is_string() ||
      !doc.contains("fonts") || !doc["fonts"].is_array()) {
    throw std::runtime_error("not a font catalogue");
  }
  FontCatalogue catalogue;
  catalogue.source_ = doc["src"].get<std::string>();
  try {
    for (const auto& record : doc["fonts"]) {
      CatalogueFamily family;
      family.name = record.at("n").get<std::string>();
      family.path = record.at("p").get<std::string>();
      for (const auto& file : record.at("f")) family.files.push_back(file.at(0).get<std::string>());
      // The key is the text before the first '/', so "ofl/abhayalibre" gives "ofl"; with no '/'
      // the whole path is the key. No match leaves licence_file empty.
      const auto licence = licences.find(family.path.substr(0, family.path.find('/')));
      if (licence != licences.end()) family.licence_file = licence->second;
      std::string key = family.name;
      // On a duplicate name, emplace keeps the first record and drops this one.
      catalogue.families_.emplace(std::move(key), std::move(family));
    }
  } catch (const json::exception& e) {
    throw std::runtime_error(std::string("not a font catalogue: ") + e.what());
  }
  return catalogue;
}

const CatalogueFamily* FontCatalogue::find(std::string_view name) const {
  const auto found = families_.find(name);
  return found == families_.end() ? nullptr : &found->second;
}

}  // namespace velkin::fonts

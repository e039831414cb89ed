// The catalogue format as written down in catalogue_format.json, which is compiled in: the
// codes, folders and member order that the builder and every checker of fonts.json share.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace velkin::catalogue {

struct CatalogueFormat {
  std::vector<std::string> document_members;
  std::vector<std::string> record_members;
  std::map<std::string, char> category_by_metadata;       // "SANS_SERIF" -> 's'
  std::vector<std::string> licence_folders;               // in catalogue order
  std::map<std::string, std::string> language_by_subset;  // "latin" -> "la"
  int unranked = 0;
  std::size_t name_min = 0, name_max = 0;
  std::string source_base;      // raw-file address of the repository, ending in "/"
  std::string source_revision;  // the commit the shipped catalogue points at
};

// Parsed once from the compiled-in text; throws std::runtime_error when that text is broken.
const CatalogueFormat& catalogue_format();

}  // namespace velkin::catalogue

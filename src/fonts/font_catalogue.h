// The families of the compiled-in catalogue as the font installer needs them: where each one's
// files lie in the font repository, their names, and the licence file beside them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velkin::fonts {

struct CatalogueFamily {
  std::string name;                // "Abhaya Libre"
  std::string path;                // "ofl/abhayalibre": the folder in the repository
  std::vector<std::string> files;  // the font files, in catalogue order
  std::string licence_file;        // "OFL.txt", by the path's licence folder
};

class FontCatalogue {
 public:
  // Reads a fonts.json document with the licence folders of the format description
  // (catalogue_format.json). Throws std::runtime_error for a document of another form.
  static FontCatalogue parse(std::string_view fonts_json, std::string_view format_json);

  const CatalogueFamily* find(std::string_view name) const;
  // The repository address the file paths are relative to, ending in "/".
  const std::string& source() const { return source_; }
  std::size_t size() const { return families_.size(); }

 private:
  std::string source_;
  std::map<std::string, CatalogueFamily, std::less<>> families_;
};

// The catalogue compiled into the program (dist/velkin-fonts/fonts.json). Decompresses and
// reads it on every call: call it once and keep the result.
std::shared_ptr<const FontCatalogue> load_compiled_catalogue();

}  // namespace velkin::fonts

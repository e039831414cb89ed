/*
 * Looks up the compiled-in fonts.json in the asset table and parses it, with the embedded format
 * description, into a shared catalogue that cannot be changed.
 */
#include <stdexcept>

#include "assets/asset_table.h"
#include "fonts/font_catalogue.h"

namespace velkin::embedded {
extern const std::string_view kFontCatalogueFormat;
}

namespace velkin::fonts {

std::shared_ptr<const FontCatalogue> load_compiled_catalogue() {
  const auto text = assets::compiled_asset_table().load("/velkin-fonts/fonts.json");
  // A missing asset throws here instead of returning null.
  if (!text) throw std::runtime_error("the compiled-in catalogue is missing");
  return std::make_shared<const FontCatalogue>(
      FontCatalogue::parse(*text, embedded::kFontCatalogueFormat));
}

}  // namespace velkin::fonts

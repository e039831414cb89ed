#include "app/app_identity.h"

#include <string>

#include "velkin/build_constants.h"

namespace velkin::app {

shell::AppIdentity app_identity() {
  return shell::AppIdentity{
      .product_name = "Velkin Fonts",
      .version = std::string(build::kVersion),
      // The maker's domain korvanta.de, reversed, and the product name.
      .identifier = "de.korvanta.VelkinFonts",
      .maker = "KORVANTA",
  };
}

}  // namespace velkin::app

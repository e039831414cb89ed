// Fonts for the current user on Linux: the XDG fonts folder, and fontconfig to make new
// families known and to say which families the system has.
#include <fontconfig/fontconfig.h>
#include <glib.h>

#include <memory>

#include "platform/platform.h"

namespace velkin::platform {

namespace {

struct ConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct ObjectSetDeleter {
  void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};

// A configuration read afresh from the configuration files, so that it sees the folders as
// they are now. Reading it scans the folders whose cache is out of date and writes their new
// cache, which is what makes a change known to programs started later.
std::unique_ptr<FcConfig, ConfigDeleter> fresh_config() {
  return std::unique_ptr<FcConfig, ConfigDeleter>(FcInitLoadConfigAndFonts());
}

class FontconfigSystem final : public fonts::FontSystem {
 public:
  std::filesystem::path fonts_folder() const override {
    // The XDG data folder: $XDG_DATA_HOME, by default ~/.local/share.
    return std::filesystem::path(g_get_user_data_dir()) / "fonts";
  }

  std::optional<std::string> add(const fonts::PlacedFamily&) override {
    return std::nullopt;  // fontconfig finds the files by itself once it rescans
  }

  void remove(const fonts::PlacedFamily&) override {}

  void changed() override { fresh_config(); }

  std::set<std::string, std::less<>> families() override {
    std::set<std::string, std::less<>> names;
    const auto config = fresh_config();
    if (!config) return names;
    const std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
    const std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(
        FcObjectSetBuild(FC_FAMILY, nullptr));
    const std::unique_ptr<FcFontSet, FontSetDeleter> fonts(
        FcFontList(config.get(), pattern.get(), objects.get()));
    if (!fonts) return names;
    for (int i = 0; i < fonts->nfont; ++i) {
      FcChar8* family = nullptr;
      for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch;
           ++n) {
        names.emplace(reinterpret_cast<const char*>(family));
      }
    }
    return names;
  }
};

}  // namespace

std::shared_ptr<fonts::FontSystem> make_font_system() {
  return std::make_shared<FontconfigSystem>();
}

}  // namespace velkin::platform

// Fonts for the current user on Windows (10 1809 and later): the per-user fonts folder, the
// per-user registration that loads them at every logon, AddFontResourceW for this session and
// the font-change broadcast for running programs; GDI's font enumeration says which families
// the system has.
#include <windows.h>

#include <memory>

#include "platform/platform.h"
#include "platform/win/known_folders.h"
#include "platform/win/wide_text.h"

namespace velkin::platform {

namespace {

constexpr wchar_t kFontsKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

// The registry names a font by its display name; the file's own name stands in for the full
// name inside the font, which only a font parser could read.
std::wstring value_name(const std::filesystem::path& font) {
  return font.stem().wstring() + L" (TrueType)";
}

int CALLBACK add_family(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM names) {
  auto& set = *reinterpret_cast<std::set<std::string, std::less<>>*>(names);
  // Vertical variants of East Asian faces carry an "@" in front; they are the same family.
  std::wstring_view name(font->lfFaceName);
  if (!name.empty() && name.front() == L'@') name.remove_prefix(1);
  set.emplace(win::narrow(name));
  return 1;
}

class GdiFontSystem final : public fonts::FontSystem {
 public:
  std::filesystem::path fonts_folder() const override {
    return std::filesystem::path(win::local_app_data_folder()) / L"Microsoft" / L"Windows" /
           L"Fonts";
  }

  std::optional<std::string> add(const fonts::PlacedFamily& family) override {
    for (std::size_t i = 0; i < family.fonts.size(); ++i) {
      const std::wstring path = family.fonts[i].wstring();
      const std::wstring name = value_name(family.fonts[i]);
      const auto bytes = static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t));
      if (RegSetKeyValueW(HKEY_CURRENT_USER, kFontsKey, name.c_str(), REG_SZ, path.c_str(),
                          bytes) != ERROR_SUCCESS ||
          AddFontResourceW(path.c_str()) == 0) {
        fonts::PlacedFamily done{family.name, family.folder, {}};
        done.fonts.assign(family.fonts.begin(), family.fonts.begin() + static_cast<long>(i) + 1);
        remove(done);
        return "Windows hat " + win::narrow(family.fonts[i].filename().wstring()) +
               " nicht als Schrift angenommen.";
      }
    }
    return std::nullopt;
  }

  void remove(const fonts::PlacedFamily& family) override {
    for (const auto& font : family.fonts) {
      const std::wstring path = font.wstring();
      // Each AddFontResourceW counts once; a few rounds take back earlier loads of the same
      // file too. A font still in use stays loaded until its programs let it go.
      for (int i = 0; i < 4 && RemoveFontResourceW(path.c_str()) != 0; ++i) {
      }
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kFontsKey, value_name(font).c_str());
    }
  }

  void changed() override {
    // Running programs refresh their font lists; one that hangs is not waited for.
    SendMessageTimeoutW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, 1000, nullptr);
  }

  std::set<std::string, std::less<>> families() override {
    std::set<std::string, std::less<>> names;
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) return names;
    LOGFONTW all{};
    all.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExW(screen, &all, add_family, reinterpret_cast<LPARAM>(&names), 0);
    ReleaseDC(nullptr, screen);
    return names;
  }
};

}  // namespace

std::shared_ptr<fonts::FontSystem> make_font_system() { return std::make_shared<GdiFontSystem>(); }

}  // namespace velkin::platform

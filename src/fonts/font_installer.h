// Installs catalogue families for the current user and takes them off again. The platform adds
// where fonts live and how its programs learn of them (FontSystem); everything else, fetching,
// checking, staging and rolling back, is the same on every platform.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fonts/font_catalogue.h"
#include "relay/file_fetch.h"

namespace velkin::fonts {

// A family as it lies on disk after an install by this program.
struct PlacedFamily {
  std::string name;
  std::filesystem::path folder;
  std::vector<std::filesystem::path> fonts;  // the font files, without the licence
};

// The platform's part. Calls are serialised by the installer.
class FontSystem {
 public:
  virtual ~FontSystem() = default;
  // The user's own fonts folder; the installer creates it when it is missing.
  virtual std::filesystem::path fonts_folder() const = 0;
  // Makes freshly placed files known; an error text (for the page) when that failed, and the
  // installer then takes the files away again.
  virtual std::optional<std::string> add(const PlacedFamily& family) = 0;
  // Undoes add() before the files are deleted.
  virtual void remove(const PlacedFamily& family) = 0;
  // After files came or went: tells the system's programs.
  virtual void changed() = 0;
  // The family names the system's programs can use now.
  virtual std::set<std::string, std::less<>> families() = 0;
};

// Writes a whole file; the error of the first step that failed.
using FileWriter = std::function<std::error_code(const std::filesystem::path&, std::string_view)>;
std::error_code write_whole_file(const std::filesystem::path& path, std::string_view bytes);

struct InstallerOptions {
  // The repository address the catalogue's paths are relative to; empty: the catalogue's own.
  std::string source;
  // Connection settings; size_limit bounds each font file.
  relay::FileFetchOptions fetch;
  std::size_t licence_limit = 1 << 20;
  // The installer's only way to write file contents: tests put a full or read-only disk here.
  FileWriter write_file = write_whole_file;
};

// The sub-folder of the fonts folder that holds the families this program installed.
inline constexpr std::string_view kOwnFolder = "velkin-fonts";
// The file in a family's folder that names the family and its files: only folders with it are
// ever removed, and only the files it lists.
inline constexpr std::string_view kMarkerFile = ".velkin-fonts-family.json";
// Bound of one font file: the largest families in the repository stay well below it.
inline constexpr std::size_t kFontFileLimit = 64u << 20;

// Refusal text when `name` cannot be a family name (empty, too long, control or path
// characters); nothing when it may be one.
std::optional<std::string> check_family_name(std::string_view name);
// The file begins like a TrueType or OpenType font (or a collection of them).
bool has_font_signature(std::string_view bytes);

class FontInstaller {
 public:
  using CatalogueLoader = std::function<std::shared_ptr<const FontCatalogue>()>;

  // The catalogue is loaded on first use, on the thread of that call.
  FontInstaller(CatalogueLoader catalogue, std::shared_ptr<FontSystem> system,
                InstallerOptions options);

  // Blocking, safe from any thread; only the fetching of two families overlaps. Nothing on
  // success, else the text for the page. A failure leaves nothing behind.
  std::optional<std::string> install(const std::string& name);
  std::optional<std::string> remove(const std::string& name);

  struct Listing {
    std::vector<std::string> available;  // catalogue families the system has, sorted
    std::vector<std::string> owned;      // of those, the ones this program installed
  };
  Listing list();
  // Whether the system has the family now (after an install or removal).
  bool available(const std::string& name);

 private:
  struct Fetched {
    std::string name;
    std::string bytes;
  };
  const FontCatalogue& catalogue();
  std::filesystem::path own_folder() const;
  std::optional<PlacedFamily> read_marker(const std::filesystem::path& folder) const;
  std::optional<std::string> fetch_all(const CatalogueFamily& family, const std::string& source,
                                       std::vector<Fetched>& out) const;
  std::optional<std::string> place(const CatalogueFamily& family, std::vector<Fetched>& files);

  CatalogueLoader load_catalogue_;
  std::once_flag catalogue_once_;
  std::shared_ptr<const FontCatalogue> catalogue_;
  std::shared_ptr<FontSystem> system_;
  InstallerOptions options_;
  std::mutex disk_;  // serialises every step that touches the fonts folder or the system
};

}  // namespace velkin::fonts

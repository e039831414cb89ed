/*
 * Installs catalogue families into a folder of its own under the system fonts folder, and removes
 * them again. install() checks the name and the catalogue entry, then fetches every font file and
 * the licence into memory without holding disk_. place() writes them to a hidden staging folder
 * with a marker file listing them, renames that folder to the family's name and registers the
 * fonts with the FontSystem. The marker is what makes a folder this installer's: remove() and
 * list() act only on folders whose marker names the family. Each result is an optional text: none
 * on success, else a message for the page.
 */
#include "fonts/font_installer.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>

namespace velkin::fonts {

namespace fs = std::filesystem;

namespace {

std::string in_quotes(std::string_view text) { return "„" + std::string(text) + "“"; }

// Names are UTF-8 everywhere in the program; a path takes them as such on every platform.
fs::path utf8_path(std::string_view name) {
  return fs::path(std::u8string(name.begin(), name.end()));
}

std::string path_text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// True for the bytes a name must not hold: control bytes, DEL, and the listed separator and
// wildcard characters. Bytes from 0x80 up pass, so UTF-8 names stay allowed.
bool is_path_character(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
}

// A plain file or folder name out of the catalogue: no separators, no hidden or relative names.
bool is_plain_name(std::string_view name) {
  // At most 255 bytes. The leading-dot rule refuses ".", ".." and hidden names, so no catalogue
  // folder can be named like a staging folder ".<name>.part".
  return !name.empty() && name.size() <= 255 && name.front() != '.' &&
         std::none_of(name.begin(), name.end(), is_path_character);
}

bool ends_with_font_extension(std::string_view name) {
  // Needs at least one byte before the extension: "a.ttf" passes, ".ttf" does not. Only ASCII
  // letters are folded, so "Font.TTF" passes too.
  if (name.size() < 5) return false;
  std::string ext(name.substr(name.size() - 4));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return ext == ".ttf" || ext == ".otf";
}

// The family's folder name: the last part of its repository path ("ofl/abeezee" -> "abeezee").
std::optional<std::string> folder_name(const CatalogueFamily& family) {
  // With no '/', rfind gives npos and npos + 1 wraps to 0, so "abeezee" stays "abeezee". A path
  // ending in '/' gives an empty name, and so nullopt.
  const std::string name = family.path.substr(family.path.rfind('/') + 1);
  if (!is_plain_name(name)) return std::nullopt;
  return name;
}

// install() and place() dereference folder_name() only after this check has passed. A family needs
// at least one file, and each must be a plain .ttf or .otf name; the licence name may be empty.
bool catalogue_entry_sound(const CatalogueFamily& family) {
  return folder_name(family) &&
         std::all_of(family.files.begin(), family.files.end(),
                     [](const std::string& f) {
                       return is_plain_name(f) && ends_with_font_extension(f);
                     }) &&
         !family.files.empty() &&
         (family.licence_file.empty() || is_plain_name(family.licence_file));
}

// encodeURIComponent's rule: everything but the unreserved characters is percent-encoded.
std::string encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Works per byte, so each byte of a multi-byte UTF-8 character is encoded on its own: a space
    // gives "%20", and byte 0xC3 gives "%C3" from its high and low four bits.
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
        std::string_view("-_.!~*'()").find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
  return out;
}

// Encodes each '/'-separated segment of the path on its own and keeps the slashes between them;
// source is taken to end in "/". For the path "ofl/abeezee", start 0 with end 3 appends "ofl/",
// start 4 with end 11 (no further '/') appends "abeezee/", and start 12 exceeds 11, so the loop
// ends and the file name follows.
std::string file_url(const std::string& source, const CatalogueFamily& family,
                     std::string_view file) {
  std::string url = source;
  std::size_t start = 0;
  while (start <= family.path.size()) {
    const std::size_t end = std::min(family.path.find('/', start), family.path.size());
    url += encode_component(std::string_view(family.path).substr(start, end - start)) + "/";
    start = end + 1;
  }
  return url + encode_component(file);
}

bool is_no_space(const std::error_code& ec) {
#ifdef _WIN32
  // ERROR_HANDLE_DISK_FULL, ERROR_DISK_FULL
  if (ec.category() == std::system_category() && (ec.value() == 39 || ec.value() == 112)) {
    return true;
  }
#else
  // EDQUOT is compared by value and category because std::errc has no name for it.
  if (ec.value() == EDQUOT && ec.category() == std::generic_category()) return true;
#endif
  return ec == std::errc::no_space_on_device || ec == std::errc::file_too_large;
}

bool is_not_writable(const std::error_code& ec) {
#ifdef _WIN32
  // ERROR_ACCESS_DENIED, ERROR_WRITE_PROTECT, ERROR_SHARING_VIOLATION
  if (ec.category() == std::system_category() &&
      (ec.value() == 5 || ec.value() == 19 || ec.value() == 32)) {
    return true;
  }
#endif
  return ec == std::errc::permission_denied || ec == std::errc::read_only_file_system ||
         ec == std::errc::operation_not_permitted;
}

std::string disk_reason(const std::error_code& ec) {
  if (is_no_space(ec)) return "Auf dem Datenträger ist nicht genug Platz.";
  if (is_not_writable(ec)) return "Der Schriftenordner ist nicht beschreibbar.";
  return "Die Dateien konnten nicht geschrieben werden (" + ec.message() + ").";
}

std::string not_installed(std::string_view name, std::string_view reason) {
  return in_quotes(name) + " wurde nicht installiert. " + std::string(reason);
}

std::string fetch_reason(const relay::FileFetchFailure& failure, std::string_view file) {
  using Kind = relay::FileFetchFailure::Kind;
  switch (failure.kind) {
    case Kind::kStatus:
      return "Das Schriftenarchiv hat " + in_quotes(file) + " nicht geliefert (HTTP " +
             std::to_string(failure.status) + ").";
    case Kind::kTooLarge:
      return in_quotes(file) + " ist zu groß für eine Schriftdatei.";
    case Kind::kTransfer:
      break;
  }
  return "Das Schriftenarchiv hat nicht oder nicht vollständig geantwortet.";
}

}  // namespace

std::error_code write_whole_file(const fs::path& path, std::string_view bytes) {
  // errno is cleared so that a value left by earlier calls is not reported. Streams need not set
  // errno at all, hence the EIO fallback.
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing writes out the buffer, so a failure there still shows in the stream's state.
  if (out) out.close();
  if (out) return {};
  return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

std::optional<std::string> check_family_name(std::string_view name) {
  // Spaces and non-ASCII bytes are allowed ("Abhaya Libre"); names over 200 bytes and names with
  // path characters are refused. This check runs before any catalogue lookup.
  if (name.empty() || name.size() > 200 || name == "." || name == ".." ||
      std::any_of(name.begin(), name.end(), is_path_character)) {
    return std::string("Ungültiger Familienname.");
  }
  return std::nullopt;
}

bool has_font_signature(std::string_view bytes) {
  // The data must be at least twelve bytes long, but only the first four are compared, against the
  // four accepted tags.
  if (bytes.size() < 12) return false;
  const std::string_view tag = bytes.substr(0, 4);
  return tag == std::string_view("\0\1\0\0", 4) || tag == "OTTO" || tag == "true" || tag == "ttcf";
}

FontInstaller::FontInstaller(CatalogueLoader catalogue, std::shared_ptr<FontSystem> system,
                             InstallerOptions options)
    : load_catalogue_(std::move(catalogue)),
      system_(std::move(system)),
      options_(std::move(options)) {
  if (options_.fetch.size_limit == 0) options_.fetch.size_limit = kFontFileLimit;
}

const FontCatalogue& FontInstaller::catalogue() {
  // The loader runs once, even when several threads reach this line together. If it throws, no
  // value is kept and the next call tries again.
  std::call_once(catalogue_once_, [this] { catalogue_ = load_catalogue_(); });
  return *catalogue_;
}

fs::path FontInstaller::own_folder() const { return system_->fonts_folder() / kOwnFolder; }

std::optional<PlacedFamily> FontInstaller::read_marker(const fs::path& folder) const {
  // A missing or unreadable marker, JSON that fails to parse (a discarded value, not an object)
  // and a marker of the wrong shape all give nullopt.
  std::ifstream in(folder / kMarkerFile, std::ios::binary);
  if (!in) return std::nullopt;
  const auto marker = nlohmann::json::parse(in, nullptr, false);
  if (!marker.is_object() || !marker.contains("family") || !marker["family"].is_string() ||
      !marker.contains("files") || !marker["files"].is_array()) {
    return std::nullopt;
  }
  PlacedFamily placed{marker["family"].get<std::string>(), folder, {}};
  for (const auto& file : marker["files"]) {
    // Only plain names in its own folder: a changed marker cannot point anywhere else.
    if (!file.is_string() || !is_plain_name(file.get<std::string>())) return std::nullopt;
    if (ends_with_font_extension(file.get<std::string>())) {
      placed.fonts.push_back(folder / utf8_path(file.get<std::string>()));
    }
  }
  return placed;
}

// Fetches one file at a time in catalogue order, all into memory, and then the licence. The first
// failure returns its message; out may then hold some of the files, which install() drops with the
// vector.
std::optional<std::string> FontInstaller::fetch_all(const CatalogueFamily& family,
                                                    const std::string& source,
                                                    std::vector<Fetched>& out) const {
  for (const std::string& file : family.files) {
    auto result = relay::fetch_file(file_url(source, family, file), options_.fetch);
    if (auto* failure = std::get_if<relay::FileFetchFailure>(&result)) {
      return not_installed(family.name, fetch_reason(*failure, file));
    }
    auto& bytes = std::get<std::string>(result);
    if (!has_font_signature(bytes)) {
      return not_installed(family.name, in_quotes(file) + " ist keine Schriftdatei.");
    }
    out.push_back({file, std::move(bytes)});
  }
  if (family.licence_file.empty()) return std::nullopt;
  relay::FileFetchOptions licence = options_.fetch;
  licence.size_limit = options_.licence_limit;
  auto result = relay::fetch_file(file_url(source, family, family.licence_file), licence);
  if (auto* failure = std::get_if<relay::FileFetchFailure>(&result)) {
    // Like the ZIP download: a family whose folder has no licence file is still installed.
    if (failure->kind == relay::FileFetchFailure::Kind::kStatus && failure->status == 404) {
      return std::nullopt;
    }
    return not_installed(family.name, fetch_reason(*failure, family.licence_file));
  }
  out.push_back({family.licence_file, std::move(std::get<std::string>(result))});
  return std::nullopt;
}

// Expects disk_ to be held and the catalogue entry to be sound, because folder_name() is
// dereferenced without a check.
std::optional<std::string> FontInstaller::place(const CatalogueFamily& family,
                                                std::vector<Fetched>& files) {
  const fs::path own = own_folder();
  const std::string folder = *folder_name(family);
  const fs::path target = own / utf8_path(folder);
  const fs::path staging = own / utf8_path("." + folder + ".part");
  std::error_code ec;
  fs::create_directories(own, ec);
  if (ec) return not_installed(family.name, disk_reason(ec));
  // is_symlink also catches a link whose target is gone, which exists() reports as absent. A
  // folder whose marker names this family means an earlier or concurrent install has already
  // placed it, and that counts as success.
  if (fs::exists(target, ec) || fs::is_symlink(target, ec)) {
    const auto marker = read_marker(target);
    if (marker && marker->name == family.name) return std::nullopt;  // already there
    return not_installed(family.name, "Der Ordner " + in_quotes(path_text(target)) +
                                          " gehört nicht zu Velkin Fonts.");
  }
  // A staging folder left by a run that ended early is ours to clear.
  fs::remove_all(staging, ec);
  // From this point, every failure clears the staging folder before it returns.
  auto fail = [&](const std::error_code& error) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return not_installed(family.name, disk_reason(error));
  };
  if (fs::create_directory(staging, ec); ec) return fail(ec);

  // The marker lists every written file, licence included; placed.fonts lists only the fonts,
  // under the path of the final folder.
  nlohmann::json marker{{"family", family.name}, {"files", nlohmann::json::array()}};
  PlacedFamily placed{family.name, target, {}};
  for (Fetched& file : files) {
    if (auto error = options_.write_file(staging / utf8_path(file.name), file.bytes)) {
      return fail(error);
    }
    std::string().swap(file.bytes);  // written: free it at once, families can be large
    marker["files"].push_back(file.name);
    if (file.name != family.licence_file) placed.fonts.push_back(target / utf8_path(file.name));
  }
  if (auto error = options_.write_file(staging / utf8_path(std::string(kMarkerFile)),
                                       marker.dump(2) + "\n")) {
    return fail(error);
  }
  // Only now, with every file complete, does the family appear under its own name.
  if (fs::rename(staging, target, ec); ec) return fail(ec);
  // If the system refuses the fonts, the folder is deleted again and changed() is still called.
  if (auto error = system_->add(placed)) {
    fs::remove_all(target, ec);
    system_->changed();
    return not_installed(family.name, *error);
  }
  system_->changed();
  return std::nullopt;
}

std::optional<std::string> FontInstaller::install(const std::string& name) {
  if (auto refusal = check_family_name(name)) return refusal;
  const CatalogueFamily* family = catalogue().find(name);
  if (family == nullptr) return in_quotes(name) + " steht nicht im Katalog.";
  if (!catalogue_entry_sound(*family)) {
    return not_installed(name, "Der Katalogeintrag der Familie ist fehlerhaft.");
  }
  {
    // A quick check under the lock before the slow fetch: a family that is already placed, or one
    // the system already has, stops here without any download.
    const std::lock_guard lock(disk_);
    const auto marker = read_marker(own_folder() / utf8_path(*folder_name(*family)));
    if (marker && marker->name == name) return std::nullopt;
    if (system_->families().count(name) != 0) {
      return not_installed(name, "Die Familie ist auf diesem System schon vorhanden.");
    }
  }
  const std::string& source = options_.source.empty() ? catalogue().source() : options_.source;
  std::vector<Fetched> files;
  if (auto failure = fetch_all(*family, source, files)) return failure;
  // The lock is taken again only for placing. place() checks the target once more, since another
  // install may have finished while this one was fetching.
  const std::lock_guard lock(disk_);
  return place(*family, files);
}

std::optional<std::string> FontInstaller::remove(const std::string& name) {
  if (auto refusal = check_family_name(name)) return refusal;
  const CatalogueFamily* family = catalogue().find(name);
  if (family == nullptr) return in_quotes(name) + " steht nicht im Katalog.";
  // Removal needs only a usable folder name, not a fully sound catalogue entry.
  const auto folder = folder_name(*family);
  if (!folder) return in_quotes(name) + " wurde nicht entfernt. Der Katalogeintrag ist fehlerhaft.";
  const std::lock_guard lock(disk_);
  const fs::path target = own_folder() / utf8_path(*folder);
  std::error_code ec;
  const auto placed = fs::is_symlink(target, ec) ? std::nullopt : read_marker(target);
  if (!placed || placed->name != name) {
    return in_quotes(name) +
           " wurde nicht von Velkin Fonts installiert; nur selbst installierte Familien werden "
           "entfernt.";
  }
  // The fonts are unregistered from the system before any file is deleted.
  system_->remove(*placed);
  // The listed files go, the marker last: a removal that stops half-way can be repeated.
  nlohmann::json kept = nlohmann::json::array();
  PlacedFamily left{name, target, {}};
  std::error_code first;
  // The marker is read again, raw, because read_marker() keeps only font names, and the licence
  // and every other listed name must go too.
  std::ifstream marker_in(target / kMarkerFile, std::ios::binary);
  const auto marker = nlohmann::json::parse(marker_in, nullptr, false);
  marker_in.close();
  for (const auto& file : marker["files"]) {
    const fs::path path = target / utf8_path(file.get<std::string>());
    // Each listed file is tried in turn. The first error is kept for the message, and each file
    // that failed stays in kept and, unless it is the licence, in left.
    if (fs::remove(path, ec); ec && !first) first = ec;
    if (ec) {
      kept.push_back(file);
      if (file.get<std::string>() != family->licence_file) left.fonts.push_back(path);
    }
  }
  // When all listed files are gone, the marker goes and then the folder, and the result is success
  // even if those two removals fail.
  if (!first) {
    fs::remove(target / kMarkerFile, ec);
    if (!ec) fs::remove(target, ec);  // stays when someone put other files there
    system_->changed();
    return std::nullopt;
  }
  // What could not be deleted stays installed, and listed, as before.
  options_.write_file(target / kMarkerFile,
                      nlohmann::json{{"family", name}, {"files", kept}}.dump(2) + "\n");
  if (!left.fonts.empty()) system_->add(left);
  system_->changed();
  return in_quotes(name) + " wurde nicht entfernt. " + disk_reason(first);
}

// available holds the system's families that the catalogue knows, in the order the system gives
// them. owned holds the folders here whose marker names a catalogue family, sorted. A missing own
// folder ends the loop at once with an error and leaves owned empty.
FontInstaller::Listing FontInstaller::list() {
  const FontCatalogue& known = catalogue();
  const std::lock_guard lock(disk_);
  Listing listing;
  for (const auto& name : system_->families()) {
    if (known.find(name) != nullptr) listing.available.push_back(name);
  }
  std::error_code ec;
  for (fs::directory_iterator it(own_folder(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
    const auto placed = read_marker(it->path());
    if (placed && known.find(placed->name) != nullptr) listing.owned.push_back(placed->name);
  }
  std::sort(listing.owned.begin(), listing.owned.end());
  return listing;
}

// Waits for any placement or removal under way, since those hold disk_ while they run.
bool FontInstaller::available(const std::string& name) {
  const std::lock_guard lock(disk_);
  return system_->families().count(name) != 0;
}

}  // namespace velkin::fonts

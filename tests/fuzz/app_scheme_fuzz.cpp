// The app scheme fed any URL text. Invariants:
// - with the start page in the table: status 200 and a body byte-equal to the first entry that
//   exists and decompresses among path, path + ".html", path + "/index.html" and the start
//   page, the path being read by a reference of this target; without it: that or status 500
//   with "asset not found: " and the path;
// - the requested path is valid UTF-8; it equals the reference reading wherever the
//   percent-decoded bytes are valid UTF-8, and holds U+FFFD where they are not;
// - the header lines are exactly Content-Type and Access-Control-Allow-Origin;
// - nothing is read outside the table (AddressSanitizer).
#include <brotli/encode.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "assets/app_scheme.h"
#include "fuzz_check.h"

namespace {

using velkin::assets::AssetEntry;
using velkin::assets::AssetTable;
using velkin::fuzz::require;

constexpr std::string_view kOrigin = "velkin://localhost";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::vector<std::uint8_t> brotli(std::string_view bytes) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE, bytes.size(),
                        reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data());
  out.resize(size);
  return out;
}

// A table with and one without the start page; the contents are what lookups must give back.
// An entry whose content is nothing does not decompress.
struct Tables {
  std::map<std::string, std::optional<std::string>> contents;
  std::vector<std::vector<std::uint8_t>> compressed;
  std::vector<AssetEntry> with_start, without_start;

  Tables() {
    contents = {{"/index.html", "<!DOCTYPE html><title>start</title>"},
                {"/velkin-fonts/index.html", "<html>catalogue"},
                {"/velkin-fonts/fonts.json", "{\"fonts\":[]}"},
                {"/velkin-fonts/manifest.webmanifest", "{}"},
                {"/a b/\xC3\xBC.txt", "umlaut"},
                {"/%41", "a literal percent sign"},
                {std::string("/") + std::string(kReplacement), "replacement character"},
                {"/x", "x"},
                {"/x.html", "x.html"},
                {"/x/index.html", "x/index.html"},
                {"/y/index.html", "y/index.html"},
                {"/empty", ""},
                {"/broken", std::nullopt},
                {"/broken.html", "the fallback of a broken entry"}};
    for (const auto& [key, content] : contents) {
      if (content) {
        compressed.push_back(brotli(*content));
      } else {
        compressed.push_back(brotli("cut short"));
        compressed.back().resize(compressed.back().size() / 2);
      }
    }
    std::size_t i = 0;
    for (const auto& [key, content] : contents) {
      const AssetEntry entry{key, compressed[i], content ? content->size() : 0};
      with_start.push_back(entry);
      if (key != "/index.html") without_start.push_back(entry);
      ++i;
    }
  }
};

bool is_valid_utf8(std::string_view s) {
  static const std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    if (lead >= 0xF0 && lead < 0xF8) {
      extra = 3;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      extra = 2;
    } else if (lead >= 0xC0 && lead < 0xE0) {
      extra = 1;
    } else if (lead >= 0x80) {
      return false;
    }
    if (i + extra >= s.size() && extra > 0) return false;
    std::uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// The path as a plain reading of the URL gives it, before any UTF-8 repair.
std::string reference_path_bytes(std::string_view url) {
  std::size_t scheme_end = 0;
  auto alpha = [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
  if (!url.empty() && alpha(url[0])) {
    scheme_end = 1;
    while (scheme_end < url.size() &&
           (alpha(url[scheme_end]) || std::isdigit(static_cast<unsigned char>(url[scheme_end])) ||
            std::string_view("+-.").find(url[scheme_end]) != std::string_view::npos)) {
      ++scheme_end;
    }
    if (scheme_end < url.size() && url[scheme_end] == ':') {
      url.remove_prefix(scheme_end + 1);
      if (url.substr(0, 2) == "//") {
        url.remove_prefix(2);
        std::size_t host_end = 0;
        while (host_end < url.size() && url[host_end] != '/' && url[host_end] != '?' &&
               url[host_end] != '#') {
          ++host_end;
        }
        url.remove_prefix(host_end);
      }
    }
  }
  std::string path;
  for (char c : url) {
    if (c == '?' || c == '#') break;
    path.push_back(c);
  }
  if (!path.empty() && path.back() == '/') path.pop_back();
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size() &&
        std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(path[i]);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Tables tables;
  const std::string url(reinterpret_cast<const char*>(data), size);

  const std::string path = velkin::assets::request_path(url);
  require(!path.empty() && is_valid_utf8(path), "the path is non-empty valid UTF-8", path);
  std::string reference = reference_path_bytes(url);
  if (is_valid_utf8(reference)) {
    if (!reference.empty() && reference.front() == '/') reference.erase(0, 1);
    if (reference.empty()) reference = "index.html";
    require(path == reference, "the path is the URL's path, percent-decoded", path);
  } else {
    require(path.find(kReplacement) != std::string::npos,
            "ill-formed UTF-8 is replaced with U+FFFD", path);
  }

  // The body each table must give: the first entry that exists and decompresses.
  auto expected_body = [&](bool with_start) -> const std::string* {
    std::vector<std::string> keys = {"/" + path, "/" + path + ".html", "/" + path + "/index.html"};
    if (with_start) keys.push_back("/index.html");
    for (const auto& key : keys) {
      const auto found = tables.contents.find(key);
      if (found == tables.contents.end() || !found->second) continue;
      if (!with_start && key == "/index.html") continue;
      return &*found->second;
    }
    return nullptr;
  };

  for (const bool with_start : {true, false}) {
    const AssetTable table(with_start ? tables.with_start : tables.without_start);
    const auto answer = velkin::assets::serve(table, url, kOrigin);
    require(answer.headers.size() == 2 && answer.headers[0].first == "Content-Type" &&
                answer.headers[0].second == answer.content_type &&
                answer.headers[1].first == "Access-Control-Allow-Origin" &&
                answer.headers[1].second == kOrigin,
            "Content-Type and the app origin, nothing else");
    require(!answer.content_type.empty(), "every answer has a content type");
    if (const std::string* body = expected_body(with_start)) {
      require(answer.status == 200 && answer.body == *body,
              "the first asset that exists and decompresses is served", path);
    } else {
      require(!with_start && answer.status == 500 && answer.body == "asset not found: " + path &&
                  answer.content_type == "text/plain",
              "only a missing start page gives the 500 text", path);
    }
  }
  return 0;
}

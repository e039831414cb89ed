/*
 * Picks the content type of a served asset from its decompressed bytes and its path.
 * sniff_content_type tries the signature table in order and takes the first match, then tests the
 * structured MP4 and WebM headers. content_type_for uses that verdict unless the path ends in .svg
 * or the verdict is plain text. Otherwise it looks up the extension table, and an unknown
 * extension is served as text/html.
 */
#include "assets/content_type.h"

#include <array>
#include <cstdint>

namespace velkin::assets {

namespace {

// A byte pattern under a mask, as the web's MIME-sniffing rules write them: a byte matches when
// (data & mask) == pattern. Mask 0xDF folds ASCII letters to upper case.
struct Signature {
  // Its length is the number of leading bytes compared, after any skipped whitespace.
  std::string_view pattern;
  std::string_view mask;  // empty: every byte must match exactly
  std::string_view type;
  bool skip_whitespace = false;  // leading whitespace is ignored (markup)
  bool needs_tag_end = false;    // a blank or ">" must follow (HTML tags)
};

using namespace std::string_view_literals;

// Upper-case letters in the patterns with 0xDF in the mask match either case.
constexpr Signature kSignatures[] = {
    // HTML documents.
    {"<!DOCTYPE HTML"sv, "\xFF\xFF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xFF\xDF\xDF\xDF\xDF"sv, "text/html",
     true, true},
    {"<HTML"sv, "\xFF\xDF\xDF\xDF\xDF"sv, "text/html", true, true},
    {"<HEAD"sv, "\xFF\xDF\xDF\xDF\xDF"sv, "text/html", true, true},
    {"<SCRIPT"sv, "\xFF\xDF\xDF\xDF\xDF\xDF\xDF"sv, "text/html", true, true},
    {"<IFRAME"sv, "\xFF\xDF\xDF\xDF\xDF\xDF\xDF"sv, "text/html", true, true},
    {"<H1"sv, "\xFF\xDF\xFF"sv, "text/html", true, true},
    {"<DIV"sv, "\xFF\xDF\xDF\xDF"sv, "text/html", true, true},
    {"<FONT"sv, "\xFF\xDF\xDF\xDF\xDF"sv, "text/html", true, true},
    {"<TABLE"sv, "\xFF\xDF\xDF\xDF\xDF\xDF"sv, "text/html", true, true},
    {"<A"sv, "\xFF\xDF"sv, "text/html", true, true},
    {"<STYLE"sv, "\xFF\xDF\xDF\xDF\xDF\xDF"sv, "text/html", true, true},
    {"<TITLE"sv, "\xFF\xDF\xDF\xDF\xDF\xDF"sv, "text/html", true, true},
    {"<B"sv, "\xFF\xDF"sv, "text/html", true, true},
    {"<BODY"sv, "\xFF\xDF\xDF\xDF\xDF"sv, "text/html", true, true},
    {"<BR"sv, "\xFF\xDF\xDF"sv, "text/html", true, true},
    {"<P"sv, "\xFF\xDF"sv, "text/html", true, true},
    {"<!--"sv, ""sv, "text/html", true, false},
    {"<?xml"sv, ""sv, "text/xml", true, false},
    {"%PDF-"sv, ""sv, "application/pdf"},
    {"%!PS-Adobe-"sv, ""sv, "application/postscript"},
    // Byte-order marks: plain text, which leaves the decision to the extension.
    {"\xFE\xFF"sv, ""sv, "text/plain"},
    {"\xFF\xFE"sv, ""sv, "text/plain"},
    {"\xEF\xBB\xBF"sv, ""sv, "text/plain"},
    // Images.
    {"\x89PNG\r\n\x1A\n"sv, ""sv, "image/png"},
    {"GIF87a"sv, ""sv, "image/gif"},
    {"GIF89a"sv, ""sv, "image/gif"},
    {"\xFF\xD8\xFF"sv, ""sv, "image/jpeg"},
    {"RIFF\0\0\0\0WEBPVP"sv, "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"},
    {"\0\0\1\0"sv, ""sv, "image/x-icon"},
    {"\0\0\2\0"sv, ""sv, "image/x-icon"},
    {"BM"sv, ""sv, "image/bmp"},
    // Fonts.
    {"wOFF"sv, ""sv, "application/font-woff"},
    {"wOF2"sv, ""sv, "font/woff2"},
    {"\0\1\0\0"sv, ""sv, "font/ttf"},
    {"OTTO"sv, ""sv, "font/otf"},
    {"ttcf"sv, ""sv, "font/collection"},
    {"\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0LP"sv,
     "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xFF\xFF"sv,
     "application/vnd.ms-fontobject"},
    // Archives.
    {"\x1F\x8B\x08"sv, ""sv, "application/x-gzip"},
    {"PK\3\4"sv, ""sv, "application/zip"},
    {"Rar!\x1A\x07"sv, ""sv, "application/x-rar-compressed"},
    {"7z\xBC\xAF\x27\x1C"sv, ""sv, "application/x-7z-compressed"},
    // Audio and video.
    {"FORM\0\0\0\0AIFF"sv, "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF"sv, "audio/aiff"},
    {"ID3"sv, ""sv, "audio/mpeg"},
    {"OggS\0"sv, ""sv, "application/ogg"},
    {"MThd\0\0\0\6"sv, ""sv, "audio/midi"},
    {"RIFF\0\0\0\0AVI "sv, "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF"sv, "video/avi"},
    {"RIFF\0\0\0\0WAVE"sv, "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF"sv, "audio/wave"},
    {"fLaC"sv, ""sv, "audio/flac"},
};

// Checked at compile time so that matches never reads past a mask shorter than its pattern.
constexpr bool masks_fit_patterns() {
  for (const Signature& sig : kSignatures) {
    if (!sig.mask.empty() && sig.mask.size() != sig.pattern.size()) return false;
  }
  return true;
}
static_assert(masks_fit_patterns());

// Tab, line feed, form feed, carriage return and space; vertical tab does not count.
bool is_whitespace(unsigned char c) {
  return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

bool matches(const Signature& sig, std::string_view bytes) {
  std::size_t start = 0;
  if (sig.skip_whitespace) {
    while (start < bytes.size() && is_whitespace(static_cast<unsigned char>(bytes[start]))) {
      ++start;
    }
  }
  // start never exceeds the size, so this cannot underflow; data shorter than the pattern simply
  // fails.
  if (bytes.size() - start < sig.pattern.size()) return false;
  for (std::size_t i = 0; i < sig.pattern.size(); ++i) {
    // An empty mask stands for 0xFF on every byte, which means an exact comparison.
    auto mask = sig.mask.empty() ? std::uint8_t{0xFF} : static_cast<std::uint8_t>(sig.mask[i]);
    if ((static_cast<std::uint8_t>(bytes[start + i]) & mask) !=
        static_cast<std::uint8_t>(sig.pattern[i])) {
      return false;
    }
  }
  // This keeps short tags from claiming longer ones: "<body>" fails "<B" because "o" follows, and
  // only matches later at "<BODY".
  if (sig.needs_tag_end) {
    std::size_t end = start + sig.pattern.size();
    // A tag name that ends the data, with nothing after it, does not count as a match.
    return end < bytes.size() && (bytes[end] == ' ' || bytes[end] == '>');
  }
  return true;
}

// The caller must guarantee four readable bytes from `at`; is_mp4 checks the length before
// reading.
std::uint32_t read_be32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3]));
}

// ISO base media file: a leading "ftyp" box whose major or a compatible brand starts "mp4".
bool is_mp4(std::string_view bytes) {
  // Twelve bytes cover the box size, the "ftyp" type and the major brand.
  if (bytes.size() < 12) return false;
  std::uint32_t box = read_be32(bytes, 0);
  // The declared box size must fit in the data, be a multiple of four and hold at least the
  // header, so the brand loop stays inside the data.
  if (box > bytes.size() || box % 4 != 0 || box < 12) return false;
  if (bytes.substr(4, 4) != "ftyp") return false;
  if (bytes.substr(8, 3) == "mp4") return true;
  // Compatible brands start at offset 16, after the four-byte minor version; with a box of 24 the
  // loop tests offsets 16 and 20.
  for (std::size_t at = 16; at + 3 <= box; at += 4) {
    if (bytes.substr(at, 3) == "mp4") return true;
  }
  return false;
}

// Matroska/EBML header whose DocType element (ID 0x4282) says "webm".
bool is_webm(std::string_view bytes) {
  if (bytes.substr(0, 4) != "\x1A\x45\xDF\xA3"sv) return false;
  // Only up to 60 bytes after the four-byte magic are searched for the DocType element.
  auto head = bytes.substr(4, 60);
  auto doctype = head.find("\x42\x82"sv);
  // "webm" is looked for within the 12 bytes after the element ID, which leaves room for the size
  // byte before the text.
  return doctype != std::string_view::npos &&
         head.substr(doctype + 2, 12).find("webm"sv) != std::string_view::npos;
}

// Only `text` is folded to lower case, so `suffix` must already be lower case.
bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  auto tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// An equal length plus a case-insensitive suffix match amounts to case-insensitive equality;
// `lower` must be lower case.
bool equals_ascii_ci(std::string_view a, std::string_view lower) {
  return a.size() == lower.size() && ends_with_ascii_ci(a, lower);
}

struct Extension {
  std::string_view ext;
  std::string_view type;
};

// The entries are compared case-insensitively and the first hit wins, so "JS" gives
// text/javascript.
constexpr Extension kExtensions[] = {
    {"bin", "application/octet-stream"},
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
};

}  // namespace

// The table's order decides ties: the first matching signature wins. MP4 and WebM are tried only
// when no signature matches.
std::optional<std::string_view> sniff_content_type(std::string_view bytes) {
  for (const Signature& sig : kSignatures) {
    if (matches(sig, bytes)) return sig.type;
  }
  if (is_mp4(bytes)) return "video/mp4";
  if (is_webm(bytes)) return "video/webm";
  return std::nullopt;
}

std::string_view content_type_for(std::string_view bytes, std::string_view path) {
  // An SVG file may open like an HTML or XML document; its extension is the better witness.
  if (!ends_with_ascii_ci(path, ".svg")) {
    auto sniffed = sniff_content_type(bytes);
    // A byte-order mark sniffs as text/plain, so a CSS file that starts with one still gets
    // text/css from its extension.
    if (sniffed && *sniffed != "text/plain") return *sniffed;
  }
  // The last dot picks the extension: "app.min.js" gives "js".
  auto dot = path.rfind('.');
  // A path with no dot at all, such as "LICENSE", goes out as octet-stream.
  if (dot == std::string_view::npos) return "application/octet-stream";
  auto ext = path.substr(dot + 1);
  for (const Extension& e : kExtensions) {
    if (equals_ascii_ci(ext, e.ext)) return e.type;
  }
  // On purpose: an unknown extension goes out as a page (the manifest among them), never as a
  // download.
  return "text/html";
}

}  // namespace velkin::assets

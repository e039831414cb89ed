// The app-scheme resolver over a small table built here, so every fallback and content-type
// rule can be seen with a body that names the entry it came from.
#include "assets/app_scheme.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "assets/content_type.h"

namespace velkin::assets {
namespace {

// Origin handed to serve in every call; the headers test expects it echoed unchanged as the
// Access-Control-Allow-Origin value.
constexpr std::string_view kOrigin = "velkin://localhost";

// Compresses at quality 5 into a buffer of the encoder's worst-case size, then shrinks it to the
// bytes actually written; a failed encode only marks the test as failed, so the caller still gets
// a vector back.
std::vector<std::uint8_t> brotli(std::string_view bytes) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()));
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE, bytes.size(),
                                    reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

// A valid stream cut short: the decoder must refuse it.
std::vector<std::uint8_t> truncated_brotli(std::string_view bytes) {
  std::vector<std::uint8_t> out = brotli(bytes);
  // Cutting two bytes off the end needs a compressed stream of at least two bytes; every caller
  // here passes text of a few dozen characters.
  out.resize(out.size() - 2);
  return out;
}

// The explicit length keeps the embedded NUL bytes, where a plain literal would end the string;
// "logo" follows the 16 leading bytes so the served body can be recognised by the serve case.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) + "logo";
// The same for this header: 15 bytes cover the 8 header bytes and " benzin", the word the serve
// case looks for in the body.
const std::string kWoff("wOFF\0\1\0\0 benzin", 15);

// Owns the compressed bytes and the entries that point into them.
class Fixture {
 public:
  // add compresses the text itself; add_raw stores bytes as given, which lets a test keep a stream
  // that will not decode.
  void add(std::string key, std::string_view content) { add_raw(std::move(key), brotli(content)); }
  void add_raw(std::string key, std::vector<std::uint8_t> compressed) {
    keys_.push_back(std::move(key));
    data_.push_back(std::move(compressed));
  }
  // Rebuilds entries_ from scratch on each call, pairing key and bytes by index, and sorts them by
  // key as the compiled table is sorted. The entries refer into keys_ and data_, so call table()
  // after the last add and keep the Fixture alive while the returned table is used; a second call
  // replaces the entries an earlier table was built on.
  AssetTable table() {
    entries_.clear();
    for (std::size_t i = 0; i < keys_.size(); ++i) entries_.push_back({keys_[i], data_[i]});
    std::sort(entries_.begin(), entries_.end(),
              [](const AssetEntry& a, const AssetEntry& b) { return a.key < b.key; });
    return AssetTable(entries_);
  }

 private:
  // keys_[i] and data_[i] belong together; both grow only through add_raw.
  std::vector<std::string> keys_;
  std::vector<std::vector<std::uint8_t>> data_;
  // Storage the AssetTable returned by table() is built over.
  std::vector<AssetEntry> entries_;
};

// Table shared by the parameterised serve cases; each body names its entry, so a case can tell
// which fallback answered. /broken.json and /broken hold cut-off streams, and /broken.html is what
// answers for /broken once its own entry fails to decode.
Fixture app_fixture() {
  Fixture f;
  f.add("/index.html", "<!DOCTYPE html><title>start page</title>");
  f.add("/velkin-fonts/index.html", "<!doctype html><title>catalogue page</title>");
  f.add("/velkin-fonts/fonts.json", R"({"catalogue":true})");
  f.add("/velkin-fonts/manifest.webmanifest", R"({"name":"manifest"})");
  f.add("/assets/qx-zoomhud.js", "/* zoom script */");
  f.add("/assets/logo-word-white.png", kPng);
  f.add("/assets/benzin-400.woff", kWoff);
  f.add("/assets/icon.svg", "<svg xmlns='http://www.w3.org/2000/svg'>svg icon</svg>");
  f.add("/assets/html-looking.svg", "<!DOCTYPE html><svg>html-looking svg</svg>");
  f.add("/data/notes.txt", "plain notes");
  f.add("/data/blob", "opaque blob");
  f.add("/data/odd.xyz", "odd extension");
  f.add("/data/\xC3\xA4.txt", "umlaut");  // "/data/ä.txt"
  // Key the non-UTF-8 request cases below are expected to land on.
  f.add("/data/\xEF\xBF\xBD.txt", "replacement");
  // A literal percent sign in the key: the request /data/100%.txt must find it, so a % not
  // followed by two hex digits stays as it is.
  f.add("/data/100%.txt", "percent sign");
  f.add_raw("/broken.json", truncated_brotli(R"({"broken":"json entry"})"));
  f.add_raw("/broken", truncated_brotli("<html>broken entry, long enough to compress</html>"));
  f.add("/broken.html", "<html>broken fallback</html>");
  return f;
}

// One request: the URL given to serve, a piece the body must contain and the exact content type
// expected; status 200 is checked for all of them.
struct Case {
  std::string url;
  std::string body_contains;
  std::string content_type;
};

class ServeTest : public ::testing::TestWithParam<Case> {};

// A fresh fixture per case, since each table points into the Fixture it came from.
TEST_P(ServeTest, AnswersFromTheTable) {
  Fixture f = app_fixture();
  AssetTable table = f.table();
  const Case& c = GetParam();
  SchemeResponse r = serve(table, c.url, kOrigin);
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find(c.body_contains), std::string::npos) << "body: " << r.body;
  // The type is checked apart from the body: /nowhere/at/all.png and /velkin-fonts/FONTS.json get
  // text/html because the start page's markup is sniffed, while /data/odd.xyz and the .webmanifest
  // entry get text/html from the extension rule, their bodies having no signature.
  EXPECT_EQ(r.content_type, c.content_type);
}

// Read together, the cases show that scheme and host are dropped whatever they are, anything from
// the first ? or # on is ignored, %XX is decoded with either case of hex, %2F included, and a path
// without a match is tried with .html added (/velkin-fonts/index, /broken) and as a folder holding
// index.html (/velkin-fonts, /velkin-fonts/) before the start page answers; a signature in the
// body beats the extension, except for .svg.
INSTANTIATE_TEST_SUITE_P(
    Urls, ServeTest,
    ::testing::Values(
        // Start page and the catalogue page's three spellings.
        Case{"/", "start page", "text/html"}, Case{"/index.html", "start page", "text/html"},
        Case{"", "start page", "text/html"}, Case{"velkin://localhost", "start page", "text/html"},
        Case{"velkin://localhost/", "start page", "text/html"},
        Case{"velkin://localhost/?x=1#top", "start page", "text/html"},
        Case{"/velkin-fonts/", "catalogue page", "text/html"},
        Case{"/velkin-fonts", "catalogue page", "text/html"},
        Case{"/velkin-fonts/index", "catalogue page", "text/html"},
        Case{"velkin://localhost/velkin-fonts/", "catalogue page", "text/html"},
        Case{"https://velkin.localhost/velkin-fonts/index.html", "catalogue page", "text/html"},
        // Query, fragment and percent-decoding.
        Case{"/velkin-fonts/fonts.json", "catalogue", "application/json"},
        Case{"/velkin-fonts/fonts.json?v=2#x", "catalogue", "application/json"},
        Case{"/velkin-fonts/fonts.json#frag?not-a-query", "catalogue", "application/json"},
        Case{"/velkin%2Dfonts/fonts.json", "catalogue", "application/json"},
        Case{"/velkin%2dfonts%2Ffonts.json", "catalogue", "application/json"},
        Case{"velkin://localhost/velkin-fonts/fonts.json?v=2", "catalogue", "application/json"},
        Case{"/data/%C3%A4.txt", "umlaut", "text/plain"},
        Case{"/data/100%.txt", "percent sign", "text/plain"},
        // Bytes that are not UTF-8 become U+FFFD before the lookup.
        Case{"/data/%FF.txt", "replacement", "text/plain"},
        Case{"/data/%C3.txt", "replacement", "text/plain"},
        // Keys are exact; anything unknown gets the start page, typed by its content.
        Case{"/velkin-fonts/FONTS.json", "start page", "text/html"},
        Case{"/nowhere/at/all.png", "start page", "text/html"},
        // Content types: extension table, signatures, and .svg left unsniffed.
        Case{"/velkin-fonts/manifest.webmanifest", "manifest", "text/html"},
        Case{"/assets/qx-zoomhud.js", "zoom script", "text/javascript"},
        Case{"/assets/logo-word-white.png", "logo", "image/png"},
        Case{"/assets/benzin-400.woff", "benzin", "application/font-woff"},
        Case{"/assets/icon.svg", "svg icon", "image/svg+xml"},
        Case{"/assets/html-looking.svg", "html-looking svg", "image/svg+xml"},
        Case{"/data/blob", "opaque blob", "application/octet-stream"},
        Case{"/data/odd.xyz", "odd extension", "text/html"},
        // An entry that does not decompress counts as missing: the next fallback answers.
        Case{"/broken.json", "start page", "text/html"},
        Case{"/broken", "broken fallback", "text/html"}));

// Covers a direct hit, a folder index, a JSON file and a fallback; each answer carries exactly
// these two headers in this order, the first repeating content_type, the second the origin given
// to serve.
TEST(Serve, HeadersCarryTypeAndOriginButNoContentSecurityPolicy) {
  Fixture f = app_fixture();
  AssetTable table = f.table();
  for (const char* url : {"/", "/velkin-fonts/", "/velkin-fonts/fonts.json", "/missing"}) {
    SchemeResponse r = serve(table, url, kOrigin);
    ASSERT_EQ(r.headers.size(), 2u) << url;
    EXPECT_EQ(r.headers[0].first, "Content-Type");
    EXPECT_EQ(r.headers[0].second, r.content_type);
    EXPECT_EQ(r.headers[1].first, "Access-Control-Allow-Origin");
    EXPECT_EQ(r.headers[1].second, kOrigin);
  }
}

// With the start page present but undecodable, an unknown path has nowhere left to fall back to.
TEST(Serve, WithoutAStartPageAnswers500NamingThePath) {
  Fixture f;
  f.add("/velkin-fonts/fonts.json", "{}");
  f.add_raw("/index.html", truncated_brotli("<!DOCTYPE html><title>start page</title>"));
  AssetTable table = f.table();

  // The 500 body names the decoded path without scheme, host, leading slash or query: %2D becomes
  // "-" and "?x" is gone.
  SchemeResponse r = serve(table, "velkin://localhost/velkin%2Dfonts/missing.json?x", kOrigin);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "asset not found: velkin-fonts/missing.json");
  EXPECT_EQ(r.content_type, "text/plain");

  // The root is reported as index.html, the key it maps to, while an entry that decodes still
  // answers 200 from the same table.
  EXPECT_EQ(serve(table, "/", kOrigin).body, "asset not found: index.html");
  EXPECT_EQ(serve(table, "/velkin-fonts/fonts.json", kOrigin).status, 200);

  // A table over no entries at all also answers 500.
  AssetTable empty{std::span<const AssetEntry>{}};
  EXPECT_EQ(serve(empty, "/anything", kOrigin).status, 500);
}

TEST(Serve, ContentTypeFollowsTheRequestedPathNotTheFallbackKey) {
  Fixture f;
  f.add("/index.html", "start page without markup");
  f.add("/docs/index.html", "docs page without markup");
  AssetTable table = f.table();
  // Neither body has a signature, so only the requested path decides.
  EXPECT_EQ(serve(table, "/docs/", kOrigin).content_type, "application/octet-stream");
  // Both requests fall back to the start page, whose body has no signature, so the .json and .css
  // extensions decide.
  EXPECT_EQ(serve(table, "/missing.json", kOrigin).content_type, "application/json");
  EXPECT_EQ(serve(table, "/missing.css", kOrigin).content_type, "text/css");
  // The root is the one path without an extension that still gets text/html.
  EXPECT_EQ(serve(table, "/", kOrigin).content_type, "text/html");
}

// Each URL is broken in a different way, yet all must end at the start page with 200: lone or
// invalid % escapes, a scheme without a path, only separators, an encoded NUL and raw bytes that
// are not valid UTF-8.
TEST(Serve, NeverThrowsOnMalformedUrls) {
  Fixture f = app_fixture();
  AssetTable table = f.table();
  // The explicit length keeps the NUL and the x behind the real key, so a lookup that stopped at
  // the NUL would answer with fonts.json instead of the start page.
  const std::string nul_in_path("/velkin-fonts/fonts.json\0x", 26);
  for (std::string_view url :
       {std::string_view("%"), std::string_view("%%%"), std::string_view("%G1/%1"),
        std::string_view("://"), std::string_view("velkin:"), std::string_view("?#/?"),
        std::string_view("////"), std::string_view("/%00"), std::string_view(nul_in_path),
        std::string_view("\xF0\x9F\x98"), std::string_view("/\xED\xA0\x80.txt")}) {
    // Declared first so the assignment can sit inside EXPECT_NO_THROW and r stays usable for the
    // checks after it.
    SchemeResponse r;
    EXPECT_NO_THROW(r = serve(table, url, kOrigin));
    EXPECT_EQ(r.status, 200) << url;
    EXPECT_NE(r.body.find("start page"), std::string::npos) << url;
  }
}

// Lookup finds keys in a table in any order and matches byte for byte: no case folding, no leading
// slash added, no trailing slash dropped; unknown keys give std::nullopt.
TEST(Table, LookupIsExactAndWorksOnUnsortedTables) {
  std::vector<std::uint8_t> a = brotli("alpha"), b = brotli("beta"), c = brotli("gamma");
  const AssetEntry unsorted[] = {{"/c", c}, {"/a", a}, {"/b", b}};
  AssetTable table(unsorted);
  EXPECT_EQ(table.load("/a"), "alpha");
  EXPECT_EQ(table.load("/b"), "beta");
  EXPECT_EQ(table.load("/c"), "gamma");
  EXPECT_EQ(table.load("/A"), std::nullopt);
  EXPECT_EQ(table.load("a"), std::nullopt);
  EXPECT_EQ(table.load("/a/"), std::nullopt);
}

TEST(Table, DecodeRejectsTruncatedAndTrailingBytesAndIgnoresAWrongSizeHint) {
  // Every seventh byte is varied so the input is not one repeated letter; at 300000 bytes the real
  // size is far from the hints 0, 1 and three times the size.
  std::string big(300000, 'x');
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  std::vector<std::uint8_t> packed = brotli(big);
  // The second argument only hints at the output size: all four hints must give the same bytes.
  for (std::size_t hint : {std::size_t{0}, std::size_t{1}, big.size(), big.size() * 3}) {
    EXPECT_EQ(brotli_decode(packed, hint), big) << "hint " << hint;
  }
  // Three bytes cut off lose the stream end, and one extra byte after a complete stream is refused
  // too, so a stream must fill its input exactly.
  std::vector<std::uint8_t> truncated(packed.begin(), packed.end() - 3);
  EXPECT_EQ(brotli_decode(truncated), std::nullopt);
  std::vector<std::uint8_t> trailing = packed;
  trailing.push_back(0);
  EXPECT_EQ(brotli_decode(trailing), std::nullopt);
  // Empty input is no stream and gives std::nullopt, whereas the compressed form of an empty
  // string decodes to an empty string.
  EXPECT_EQ(brotli_decode({}), std::nullopt);
  EXPECT_EQ(brotli_decode(brotli("")), "");
}

// Maps a body's first bytes to a type or std::nullopt; HTML tags match in any case and after
// leading whitespace, while JSON text and an empty body have no signature.
TEST(Sniff, RecognisesCommonSignatures) {
  struct Sig {
    std::string bytes;
    std::optional<std::string_view> type;
  };
  const Sig cases[] = {
      {"<!DOCTYPE HTML>", "text/html"},
      {"\n\t <!doctype html>", "text/html"},
      {"<html lang=de>", "text/html"},
      {"<HeAd>", "text/html"},
      {"<script>x()</script>", "text/html"},
      {"<body>", "text/html"},
      {"<!-- note -->", "text/html"},
      {"<htmlx>", std::nullopt},  // a tag name must end with a blank or ">"
      {"<b", std::nullopt},
      {"<?xml version='1.0'?>", "text/xml"},
      {"%PDF-1.7", "application/pdf"},
      {kPng, "image/png"},
      {"GIF89a....", "image/gif"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {std::string("\0\0\1\0\1\0", 6), "image/x-icon"},
      {kWoff, "application/font-woff"},
      {"wOF2\0\1\0\0", "font/woff2"},
      {std::string("\0\1\0\0\0\x10", 6), "font/ttf"},
      {"OTTO\0\x0A", "font/otf"},
      {"PK\3\4rest", "application/zip"},
      {"\x1F\x8B\x08\0", "application/x-gzip"},
      {"ID3\4\0", "audio/mpeg"},
      {std::string("OggS\0\2", 6), "application/ogg"},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), "audio/wave"},
      {std::string("\0\0\0\x18"
                   "ftypmp42\0\0\0\0mp41isom",
                   24),
       "video/mp4"},
      {std::string("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm", 16), "video/webm"},
      {"\xEF\xBB\xBF{}", "text/plain"},
      {R"({"a":1})", std::nullopt},
      {"", std::nullopt},
  };
  for (const Sig& c : cases) {
    EXPECT_EQ(sniff_content_type(c.bytes), c.type) << "bytes: " << c.bytes;
  }
}

// content_type_for gets a body without a signature, so only the path decides: extensions match in
// any case, an unknown or empty extension gives text/html, and a path without any dot gives
// application/octet-stream.
TEST(ContentType, ExtensionTableAndItsFallbacks) {
  struct Ext {
    std::string_view path;
    std::string_view type;
  };
  const Ext cases[] = {{"a.bin", "application/octet-stream"},
                       {"a.css", "text/css"},
                       {"a.less", "text/css"},
                       {"a.sass", "text/css"},
                       {"a.styl", "text/css"},
                       {"a.csv", "text/csv"},
                       {"a.html", "text/html"},
                       {"a.ico", "image/vnd.microsoft.icon"},
                       {"a.js", "text/javascript"},
                       {"a.mjs", "text/javascript"},
                       {"a.json", "application/json"},
                       {"a.jsonld", "application/ld+json"},
                       {"a.mp4", "video/mp4"},
                       {"a.rtf", "application/rtf"},
                       {"a.svg", "image/svg+xml"},
                       {"a.txt", "text/plain"},
                       {"a.JSON", "application/json"},
                       {"a.webmanifest", "text/html"},
                       {"a.", "text/html"},
                       {"dir.d/file", "text/html"},
                       {"README", "application/octet-stream"}};
  for (const Ext& c : cases) {
    EXPECT_EQ(content_type_for("no signature here", c.path), c.type) << c.path;
  }
  // A byte-order mark sniffs as plain text, which leaves the choice to the extension.
  EXPECT_EQ(content_type_for("\xEF\xBB\xBF{}", "x.json"), "application/json");
}

}  // namespace
}  // namespace velkin::assets

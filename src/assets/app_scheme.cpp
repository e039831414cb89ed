#include "assets/app_scheme.h"

#include <optional>

#include "assets/content_type.h"

namespace velkin::assets {

namespace {

constexpr std::string_view kStartPage = "index.html";

// The part after "scheme://host", or the URL itself when it is already a path.
std::string_view strip_scheme_and_host(std::string_view url) {
  std::size_t i = 0;
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!url.empty() && is_alpha(url[0])) {
    i = 1;
    while (i < url.size() && (is_alpha(url[i]) || (url[i] >= '0' && url[i] <= '9') ||
                              url[i] == '+' || url[i] == '-' || url[i] == '.')) {
      ++i;
    }
    if (i < url.size() && url[i] == ':') {
      url.remove_prefix(i + 1);
      if (url.starts_with("//")) {
        url.remove_prefix(2);
        auto end = url.find_first_of("/?#");
        url.remove_prefix(end == std::string_view::npos ? url.size() : end);
      }
    }
  }
  return url;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && hex_value(in[i + 1]) >= 0 &&
        hex_value(in[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

// Replaces every maximal ill-formed subsequence with U+FFFD, as WHATWG and Unicode recommend.
std::string repair_utf8(std::string_view in) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(in[at]); };
  while (i < in.size()) {
    unsigned char lead = byte(i);
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t got = 0;
    while (got < need && i + 1 + got < in.size()) {
      unsigned char c = byte(i + 1 + got);
      unsigned char min = got == 0 ? lo : 0x80;
      unsigned char max = got == 0 ? hi : 0xBF;
      if (c < min || c > max) break;
      ++got;
    }
    if (got == need) {
      out.append(in.substr(i, need + 1));
    } else {
      out += kReplacement;
    }
    i += got + 1;
  }
  return out;
}

}  // namespace

std::string request_path(std::string_view request_url) {
  std::string_view path = strip_scheme_and_host(request_url);
  auto cut = path.find_first_of("?#");
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = repair_utf8(percent_decode(path));
  if (decoded.starts_with('/')) decoded.erase(0, 1);
  if (decoded.empty()) decoded = kStartPage;
  return decoded;
}

SchemeResponse serve(const AssetTable& table, std::string_view request_url,
                     std::string_view app_origin) noexcept {
  try {
    std::string path = request_path(request_url);
    const std::string key = "/" + path;
    std::optional<std::string> body = table.load(key);
    if (!body) body = table.load(key + ".html");
    if (!body) body = table.load(key + "/index.html");
    // On purpose: a path without an asset gets the start page with status 200, which forwards
    // to the catalogue; a caller that expects other content there sees the page's markup.
    if (!body) body = table.load(std::string("/") + std::string(kStartPage));

    SchemeResponse response;
    if (body) {
      response.status = 200;
      response.content_type = content_type_for(*body, path);
      response.body = std::move(*body);
    } else {
      response.status = 500;
      response.content_type = "text/plain";
      response.body = "asset not found: " + path;
    }
    response.headers = {{"Content-Type", response.content_type},
                        {"Access-Control-Allow-Origin", std::string(app_origin)}};
    return response;
  } catch (...) {
    // Only allocation can fail here; answer without touching the table again.
    SchemeResponse response;
    response.status = 500;
    response.content_type = "text/plain";
    return response;
  }
}

}  // namespace velkin::assets

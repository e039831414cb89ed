/*
 * Picks a download's file path by trying candidate names through the caller's taken() test until
 * one is free.
 */
#include "shell/download_path.h"

namespace velkin::shell {
namespace {

std::string last_element(std::string_view name, PathStyle style) {
  // With the Windows style both slash kinds cut, e.g. "a\b/c.zip" gives "c.zip"; a trailing
  // separator leaves an empty name, which becomes "download".
  const auto slash = name.find_last_of(style.separators);
  std::string base(slash == std::string_view::npos ? name : name.substr(slash + 1));
  if (base.empty() || base == "." || base == "..") return "download";
  return base;
}

}  // namespace

std::string unused_download_path(std::string_view folder, std::string_view suggested,
                                 PathStyle style,
                                 const std::function<bool(const std::string&)>& taken) {
  const std::string name = last_element(suggested, style);
  std::string prefix(folder);
  // An empty folder yields the bare name, and a folder already ending in a separator gets none
  // added.
  if (!prefix.empty() && style.separators.find(prefix.back()) == std::string_view::npos) {
    prefix += style.separator;
  }
  if (!taken(prefix + name)) return prefix + name;
  // "Family – Velkin Fonts.zip" -> "Family – Velkin Fonts (1).zip".
  const auto dot = name.find_last_of('.');
  // dot > 0 keeps a leading dot from starting an extension: ".bashrc" becomes ".bashrc (1)", while
  // "a.tar.gz" becomes "a.tar (1).gz".
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : std::string();
  for (unsigned n = 1;; ++n) {
    std::string candidate = prefix + stem + " (" + std::to_string(n) + ")" + extension;
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace velkin::shell

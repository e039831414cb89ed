// Where a download lands: the next free file name in a folder, the same rule on every platform.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velkin::shell {

// How a platform writes paths: the separator it puts between folder and name, and every
// character that ends a folder in a suggested name.
struct PathStyle {
  char separator;
  std::string_view separators;
};

inline constexpr PathStyle kPosixPaths{'/', "/"};
inline constexpr PathStyle kWindowsPaths{'\\', "\\/"};

// `folder` + `suggested` when that is free, else the first free "<stem> (n)<extension>" with
// n = 1, 2, ... . Only the last path element of `suggested` is used; an empty one, "." or ".."
// becomes "download". A leading dot starts no extension. All text is UTF-8.
std::string unused_download_path(std::string_view folder, std::string_view suggested,
                                 PathStyle style,
                                 const std::function<bool(const std::string&)>& taken);

}  // namespace velkin::shell

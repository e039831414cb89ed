// Content types of served assets: the bytes' signature first, then the path's extension.
#pragma once

#include <optional>
#include <string_view>

namespace velkin::assets {

// The type that the leading bytes identify (HTML, images, fonts, archives, audio, video, ...),
// or nothing when no signature matches.
std::optional<std::string_view> sniff_content_type(std::string_view bytes);

// The content type of an asset served for `path` (the requested path, without leading "/")
// whose decompressed bytes are `bytes`.
std::string_view content_type_for(std::string_view bytes, std::string_view path);

}  // namespace velkin::assets

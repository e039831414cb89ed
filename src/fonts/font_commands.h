// The page's commands for installing families: font_install and font_remove take
// {"family": "<catalogue name>"}, font_list takes nothing. Only the name travels: the files,
// their names and their addresses come from the compiled-in catalogue.
#pragma once

#include <memory>
#include <string_view>

#include "fonts/font_installer.h"
#include "shell/dispatcher.h"
#include "shell/runtime.h"

namespace velkin::fonts {

inline constexpr std::string_view kFontInstall = "font_install";
inline constexpr std::string_view kFontRemove = "font_remove";
inline constexpr std::string_view kFontList = "font_list";

// Adds the three commands to `table`. Their work runs on threads of `runtime`, which must
// outlive the table's calls. Replies: font_install and font_remove
// {"family": name, "available": bool, "owned": bool}; font_list {"available": [...],
// "owned": [...]}. A family that is being installed or removed is refused until that ends.
void add_font_commands(shell::CommandTable& table, shell::Runtime& runtime,
                       std::shared_ptr<FontInstaller> installer);

}  // namespace velkin::fonts

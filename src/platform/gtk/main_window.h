// The window with its web view, built from the shell's window settings.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <span>
#include <string>

#include "shell/builder.h"

namespace velkin::platform::gtk {

struct WebViewWindow {
  GtkWindow* window = nullptr;  // owned by the application until it is closed
  WebKitWebView* web_view = nullptr;
  WebKitUserContentManager* content_manager = nullptr;  // owned by the web view
};

// Builds the window and its web view, with `scripts` as user scripts for the top-level frame at
// document start, in order. Nothing is loaded or shown yet, so that handlers can join the
// content manager before the first document.
WebViewWindow build_web_view_window(GtkApplication* app, WebKitWebContext* context,
                                    const shell::WindowSettings& settings,
                                    std::span<const std::string> scripts,
                                    bool controlled_by_automation);

// Loads the start address and presents the window.
void show_web_view_window(const WebViewWindow& parts, const shell::WindowSettings& settings);

// Makes `directory` (laid out as an icon theme, e.g. <dir>/hicolor/512x512/apps) a place the
// window icon is looked up in, and names the icon all windows use.
void use_window_icon(const std::string& icon_name, const std::string& directory);

}  // namespace velkin::platform::gtk

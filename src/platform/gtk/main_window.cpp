/*
 * Builds a GTK window around a WebKit web view in two steps. build_web_view_window sets up the
 * user scripts, colours and close handling without loading anything, and show_web_view_window
 * later loads the start address and presents the window, so callers can join handlers in between.
 * The window's CSS background and the web view's background take the same colour from the
 * settings. use_window_icon stands apart from both steps and sets the icon name for all windows.
 */
#include "platform/gtk/main_window.h"

#include <cstdio>

#include "platform/gtk/gobject_ptr.h"

namespace velkin::platform::gtk {
namespace {

GdkRGBA to_gdk(const shell::Rgba& c) {
  // Each 0–255 channel scales to GDK's 0–1 range: 128 becomes about 0.502, and 255 becomes 1.0.
  return GdkRGBA{static_cast<float>(c.r) / 255.0f, static_cast<float>(c.g) / 255.0f,
                 static_cast<float>(c.b) / 255.0f, static_cast<float>(c.a) / 255.0f};
}

// The window's own background shows until the web view draws; paint it like the page so that
// nothing white flashes before the first page is shown.
void paint_window_background(GtkWindow* window, const std::string& label,
                             const shell::Rgba& colour) {
  // The provider is added for the whole display, so the class carries the label to make each rule
  // match only its own window: label "main" gives class velkin-window-main.
  const std::string css_class = "velkin-window-" + label;
  gtk_widget_add_css_class(GTK_WIDGET(window), css_class.c_str());
  char css[160];
  // Alpha goes to CSS as a fraction with three decimals: 255 gives 1.000, and 128 gives 0.502.
  std::snprintf(css, sizeof css, "window.%s { background-color: rgba(%u,%u,%u,%.3f); }",
                css_class.c_str(), colour.r, colour.g, colour.b, colour.a / 255.0);
  // The display's style context keeps its own reference to the provider, so dropping ours on
  // return does not remove the rule.
  auto provider = adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css, -1);
  gtk_style_context_add_provider_for_display(gtk_widget_get_display(GTK_WIDGET(window)),
                                             GTK_STYLE_PROVIDER(provider.get()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void close_window_of(WebKitWebView* view, gpointer window) {
  // window.close() from the page or a WebDriver session closing its window.
  (void)view;
  gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace

WebViewWindow build_web_view_window(GtkApplication* app, WebKitWebContext* context,
                                    const shell::WindowSettings& settings,
                                    std::span<const std::string> scripts,
                                    bool controlled_by_automation) {
  // Our reference goes on return. The web view holds its own through the user-content-manager
  // property, and the pointer in the returned struct relies on that.
  auto content_manager = adopt(webkit_user_content_manager_new());
  for (const std::string& source : scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager.get(), script);
    // The content manager keeps its own reference to the script, so ours is released at once.
    webkit_user_script_unref(script);
  }

  // A floating reference: the window takes it below.
  auto* web_view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_manager.get(),
      "is-controlled-by-automation", controlled_by_automation ? TRUE : FALSE, nullptr));
  const GdkRGBA background = to_gdk(settings.background);
  webkit_web_view_set_background_color(web_view, &background);
  gtk_widget_set_size_request(GTK_WIDGET(web_view), settings.min_width, settings.min_height);

  auto* window = GTK_WINDOW(gtk_application_window_new(app));
  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_default_size(window, settings.width, settings.height);
  paint_window_background(window, settings.label, settings.background);
  gtk_window_set_child(window, GTK_WIDGET(web_view));
  // g_signal_connect_object ties the handler to the window, so it is disconnected once the window
  // object is gone.
  g_signal_connect_object(web_view, "close", G_CALLBACK(close_window_of), window, GConnectFlags{});
  if (settings.maximized) gtk_window_maximize(window);

  // All three pointers are borrowed. The application holds the window, the window holds the web
  // view as its child, and the web view holds the content manager.
  return WebViewWindow{window, web_view, content_manager.get()};
}

void show_web_view_window(const WebViewWindow& parts, const shell::WindowSettings& settings) {
  webkit_web_view_load_uri(parts.web_view, settings.start_url.c_str());
  gtk_window_present(parts.window);
  // Focus goes to the web view after presenting, so keyboard input reaches the page rather than
  // the bare window.
  gtk_widget_grab_focus(GTK_WIDGET(parts.web_view));
}

void use_window_icon(const std::string& icon_name, const std::string& directory) {
  GdkDisplay* display = gdk_display_get_default();
  // Without a display there is no icon theme to extend, and an empty directory adds nothing. The
  // icon name is set in both cases.
  if (display != nullptr && !directory.empty()) {
    gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(display), directory.c_str());
  }
  gtk_window_set_default_icon_name(icon_name.c_str());
}

}  // namespace velkin::platform::gtk

// The GTK backend of the shell: runs the builder's set-up step inside a GtkApplication and
// gives it windows whose web views serve the app scheme.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/app_scheme_handler.h"
#include "platform/gtk/automation.h"
#include "platform/gtk/command_bridge.h"
#include "platform/gtk/downloads.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/main_window.h"
#include "platform/gtk/rendering_mode.h"
#include "shell/builder.h"
#include "shell/dispatcher.h"

namespace velkin::platform::gtk {
namespace {

constexpr std::string_view kAutomationSwitch = "--automation";
constexpr const char* kIconName = "velkin-fonts";

struct CommandLine {
  bool automation = false;
};

// WebKitWebDriver starts the program with --automation. Everything else is left alone: the
// program takes no arguments of its own.
CommandLine parse_command_line(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == kAutomationSwitch) line.automation = true;
  }
  return line;
}

std::string no_display_message() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) {
    return "no display to open (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  }
  return std::string("cannot open display ") + (x11 && *x11 ? x11 : wayland);
}

// Uninstalled builds keep their icon theme next to the executable; installed ones find the
// icon in the system's hicolor theme.
std::string icon_directory_next_to_executable() {
  g_autofree char* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (exe == nullptr) return {};
  g_autofree char* dir = g_path_get_dirname(exe);
  g_autofree char* icons = g_build_filename(dir, "icons", nullptr);
  return g_file_test(icons, G_FILE_TEST_IS_DIR) ? std::string(icons) : std::string();
}

class GtkShell final : public shell::App {
 public:
  GtkShell(shell::Builder builder, shell::Configuration configuration, CommandLine line)
      : builder_(std::move(builder)),
        configuration_(std::move(configuration)),
        line_(line),
        automation_{configuration_.identity, [this] { return main_web_view_; }} {}

  ~GtkShell() override {
    if (main_web_view_) {
      g_object_remove_weak_pointer(G_OBJECT(main_web_view_),
                                   reinterpret_cast<gpointer*>(&main_web_view_));
    }
  }

  const shell::Configuration& configuration() const override { return configuration_; }

  std::optional<shell::Error> create_window(const shell::WindowSettings& settings) override {
    if (main_web_view_ != nullptr) return shell::Error{"the application has only one window"};
    WebKitWebContext* context = web_context();

    // The command bridge's page side first, then the services' scripts (link handlers), then
    // the window's own: each finds what it calls already in place.
    std::vector<std::string> scripts{std::string(command_bridge_script())};
    const std::string rendering_script = rendering_page_script(rendering_.rendering);
    if (!rendering_script.empty()) scripts.push_back(rendering_script);
    for (const shell::Service& service : builder_.services()) {
      if (!service.page_script.empty()) scripts.push_back(service.page_script);
    }
    scripts.insert(scripts.end(), settings.init_scripts.begin(), settings.init_scripts.end());

    WebViewWindow parts =
        build_web_view_window(app_.get(), context, settings, scripts, line_.automation);
    if (rendering_.rendering == Rendering::kSoftware) {
      // Only changed areas are painted, on the CPU, instead of software GL redrawing the
      // whole view every frame.
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(parts.web_view),
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    main_web_view_ = parts.web_view;
    g_object_add_weak_pointer(G_OBJECT(main_web_view_),
                              reinterpret_cast<gpointer*>(&main_web_view_));

    // Automation gives the web view a session of its own, so ask the view for it.
    save_downloads_without_overwriting(webkit_web_view_get_network_session(parts.web_view));
    install_command_bridge(parts.content_manager, parts.web_view, settings.label, dispatcher_);

    show_web_view_window(parts, settings);
    return std::nullopt;
  }

  std::optional<shell::Error> run() {
    if (auto problem = shell::configuration_problem(configuration_)) {
      return shell::Error{*problem};
    }
    dispatcher_ = make_dispatcher();
    // Checked here rather than left to GtkApplication, which would end the process itself.
    if (!gtk_init_check()) return shell::Error{no_display_message()};
    choose_rendering_once();

    // Non-unique: a second start is a second, independent process with its own window.
    app_ = adopt(
        gtk_application_new(configuration_.identity.identifier.c_str(), G_APPLICATION_NON_UNIQUE));
    g_signal_connect(app_.get(), "activate", G_CALLBACK(on_activate), this);
    // The command line is ours (see parse_command_line), so GApplication sees none of it.
    const int status = g_application_run(G_APPLICATION(app_.get()), 0, nullptr);
    if (failure_) return failure_;
    if (status != 0) {
      return shell::Error{"the event loop ended with status " + std::to_string(status)};
    }
    return std::nullopt;
  }

 private:
  WebKitWebContext* web_context() {
    if (!context_) {
      context_ = adopt(webkit_web_context_new());
      register_app_scheme(context_.get(), *configuration_.asset_table);
      if (line_.automation) allow_automation(context_.get(), automation_);
    }
    return context_.get();
  }

  // Before the first web view: the web processes inherit what the process is given here.
  void choose_rendering_once() {
    rendering_ = choose_rendering(std::getenv("VELKIN_RENDERING"), *make_system_gl_probe());
    if (rendering_.warning) std::fprintf(stderr, "velkin-fonts: %s\n", rendering_.warning->c_str());
    std::fprintf(stderr, "%s\n", describe(rendering_).c_str());
  }

  std::shared_ptr<const shell::Dispatcher> make_dispatcher() const {
    auto dispatcher = std::make_shared<shell::Dispatcher>(configuration_.access_list);
    for (const shell::Service& service : builder_.services()) {
      if (service.handle) dispatcher->add_service(service.name, service.handle);
    }
    if (builder_.command_handler()) dispatcher->set_command_handler(builder_.command_handler());
    return dispatcher;
  }

  static void on_activate(GtkApplication*, gpointer self) {
    static_cast<GtkShell*>(self)->set_up();
  }

  void set_up() {
    const std::string icons = icon_directory_next_to_executable();
    use_window_icon(kIconName, icons);
    if (!builder_.setup()) return;
    if (auto error = builder_.setup()(*this)) {
      failure_ = std::move(error);
      for (GList* w = gtk_application_get_windows(app_.get()); w != nullptr;) {
        GList* next = w->next;
        gtk_window_destroy(GTK_WINDOW(w->data));
        w = next;
      }
      g_application_quit(G_APPLICATION(app_.get()));
    }
  }

  shell::Builder builder_;
  shell::Configuration configuration_;
  CommandLine line_;
  AutomationTarget automation_;
  GObjectPtr<GtkApplication> app_;
  GObjectPtr<WebKitWebContext> context_;
  std::shared_ptr<const shell::Dispatcher> dispatcher_;
  RenderingChoice rendering_;
  WebKitWebView* main_web_view_ = nullptr;  // weak: cleared when the window goes
  std::optional<shell::Error> failure_;
};

}  // namespace
}  // namespace velkin::platform::gtk

namespace velkin::shell {

std::optional<Error> run(Builder builder, Configuration configuration, int argc, char** argv) {
  platform::gtk::GtkShell shell(std::move(builder), std::move(configuration),
                                platform::gtk::parse_command_line(argc, argv));
  return shell.run();
}

}  // namespace velkin::shell

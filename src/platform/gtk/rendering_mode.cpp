/*
 * Decides between WebKit's default rendering and the software mode. choose_rendering lets an
 * explicit gpu or cpu setting win. Otherwise detect asks the probe first for a render node and
 * only then for the GL renderer string, which it matches against Mesa's software renderer names.
 * The probe is an interface, so the decision can be driven without a real machine; SystemGlProbe
 * scans /dev/dri and realizes a throwaway GDK GL context. describe turns the result into the
 * start-up line, and rendering_page_script turns it into the script that marks the page's root
 * element.
 */
#include "platform/gtk/rendering_mode.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "platform/gtk/gobject_ptr.h"

namespace velkin::platform::gtk {
namespace {

// Mesa's software rasterizers name themselves so in GL_RENDERER.
constexpr std::array<std::string_view, 4> kSoftwareRenderers = {"llvmpipe", "softpipe",
                                                                "software rasterizer", "swrast"};

std::string lower(std::string_view text) {
  std::string out(text);
  // Each byte goes through unsigned char because std::tolower on a negative char is undefined.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A substring match on the lowercased name, so "Mesa LLVMPIPE" matches "llvmpipe".
bool names_software_renderer(std::string_view renderer) {
  const std::string name = lower(renderer);
  return std::any_of(kSoftwareRenderers.begin(), kSoftwareRenderers.end(),
                     [&](std::string_view soft) { return name.find(soft) != std::string::npos; });
}

// The render node is checked first. Without one no GL context is made at all, and the answer is
// software.
RenderingChoice detect(const GlProbe& probe) {
  if (!probe.has_render_node()) {
    return {Rendering::kSoftware, "no render node under /dev/dri", std::nullopt};
  }
  const std::string renderer = probe.gl_renderer();
  if (renderer.empty()) {
    // A GPU whose GL GDK cannot reach now is still left to WebKit.
    return {Rendering::kEngineDefault, "render node present, no GL context to ask", std::nullopt};
  }
  // The reason carries the renderer string itself, so the start-up line shows which name matched.
  if (names_software_renderer(renderer)) {
    return {Rendering::kSoftware, "software GL renderer " + renderer, std::nullopt};
  }
  return {Rendering::kEngineDefault, "GL renderer " + renderer, std::nullopt};
}

class SystemGlProbe final : public GlProbe {
 public:
  bool has_render_node() const override {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (dir == nullptr) return false;
    bool found = false;
    while (const char* name = g_dir_read_name(dir)) {
      if (g_str_has_prefix(name, "renderD")) {
        found = true;
        break;
      }
    }
    g_dir_close(dir);
    return found;
  }

  std::string gl_renderer() const override {
    // GTK is up already in the program; a test may ask first.
    if (!gtk_init_check()) return {};
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return {};
    GError* error = nullptr;
    auto context = adopt(gdk_display_create_gl_context(display, &error));
    // Either creating or realizing can fail. In both cases the error is cleared and the empty
    // string tells detect that no context could be asked.
    if (!context || !gdk_gl_context_realize(context.get(), &error)) {
      g_clear_error(&error);
      return {};
    }
    // glGetString needs a current context. Clearing it afterwards leaves none current for later
    // GTK code, and the context itself is released on return.
    gdk_gl_context_make_current(context.get());
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::string name = renderer != nullptr ? renderer : "";
    gdk_gl_context_clear_current();
    return name;
  }
};

}  // namespace

// For example, "gpu" returns at once without asking the probe. "fast" runs detection as "auto"
// does and adds a warning. nullptr and "" act as "auto" with no warning.
RenderingChoice choose_rendering(const char* setting, const GlProbe& probe) {
  const std::string_view value = setting != nullptr ? setting : "";
  if (value == "gpu") return {Rendering::kEngineDefault, "VELKIN_RENDERING=gpu", std::nullopt};
  if (value == "cpu") return {Rendering::kSoftware, "VELKIN_RENDERING=cpu", std::nullopt};
  RenderingChoice choice = detect(probe);
  if (!value.empty() && value != "auto") {
    choice.warning =
        "VELKIN_RENDERING=" + std::string(value) + " is not one of auto, gpu, cpu; using auto";
  }
  return choice;
}

std::string describe(const RenderingChoice& choice) {
  const char* mode = choice.rendering == Rendering::kSoftware
                         ? "software (accelerated compositing off, no backdrop blur)"
                         : "WebKit default";
  // Detection without a render node gives "velkin-fonts: rendering software (accelerated
  // compositing off, no backdrop blur) (no render node under /dev/dri)".
  return std::string("velkin-fonts: rendering ") + mode + " (" + choice.reason + ")";
}

std::unique_ptr<GlProbe> make_system_gl_probe() { return std::make_unique<SystemGlProbe>(); }

std::string rendering_page_script(Rendering rendering) {
  // Returns an empty string outside software mode.
  if (rendering != Rendering::kSoftware) return {};
  // Document-start scripts run once the root element exists.
  return std::string("document.documentElement.classList.add('") + kSoftwareRenderingClass + "');";
}

}  // namespace velkin::platform::gtk

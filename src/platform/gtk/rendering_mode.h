// How the web view renders on this machine (the decision; application.cpp applies it). Without a
// GPU, Mesa's software GL does WebKit's painting and compositing and redraws the whole view every
// frame; there the program turns to a lighter way of rendering and gives the page a class on its
// root element, so the page can drop effects that cost a software renderer most (the dialog's
// backdrop blur). With a GPU nothing changes. VELKIN_RENDERING=auto|gpu|cpu overrides the
// detection.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace velkin::platform::gtk {

enum class Rendering {
  kEngineDefault,  // WebKit's own GPU path
  kSoftware,       // the way that measured best on software GL
};

// What the choice is made from; the real one looks at the machine.
class GlProbe {
 public:
  virtual ~GlProbe() = default;
  // Whether /dev/dri holds a render node (renderD*).
  virtual bool has_render_node() const = 0;
  // The GL renderer string of a GL context on the default display, empty when none is made.
  virtual std::string gl_renderer() const = 0;
};

struct RenderingChoice {
  Rendering rendering = Rendering::kEngineDefault;
  std::string reason;                  // why, for the start-up line
  std::optional<std::string> warning;  // an unusable setting, reported on its own line
};

// Decides from the VELKIN_RENDERING value (nullptr when unset) and the probe, asking the probe
// only what the decision needs.
RenderingChoice choose_rendering(const char* setting, const GlProbe& probe);

// The one start-up line for standard error.
std::string describe(const RenderingChoice& choice);

// The probe of this machine: /dev/dri and a GL context on GDK's default display.
std::unique_ptr<GlProbe> make_system_gl_probe();

// Class on the page's root element in software mode, and the user script that sets it.
inline constexpr const char* kSoftwareRenderingClass = "software-rendering";
std::string rendering_page_script(Rendering rendering);

}  // namespace velkin::platform::gtk

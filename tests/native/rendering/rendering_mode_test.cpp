// The rendering the program chooses at start, from the setting and what the machine's GL says.
#include "platform/gtk/rendering_mode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace velkin::platform::gtk {
namespace {

class FakeProbe final : public GlProbe {
 public:
  FakeProbe(bool render_node, std::string renderer)
      : render_node_(render_node), renderer_(std::move(renderer)) {}
  bool has_render_node() const override { return render_node_; }
  std::string gl_renderer() const override {
    ++renderer_asked;
    return renderer_;
  }
  mutable int renderer_asked = 0;

 private:
  bool render_node_;
  std::string renderer_;
};

struct Case {
  const char* setting;  // nullptr: unset
  bool render_node;
  const char* renderer;
  Rendering expected;
  bool warns;
};

constexpr Rendering kSoft = Rendering::kSoftware;
constexpr Rendering kDefault = Rendering::kEngineDefault;

TEST(RenderingMode, ChoosesFromTheSettingAndTheMachine) {
  const Case cases[] = {
      // Detection: no render node, or a software rasterizer behind it.
      {nullptr, false, "", kSoft, false},
      {"", false, "", kSoft, false},
      {"auto", false, "", kSoft, false},
      {nullptr, true, "llvmpipe (LLVM 15.0.6, 256 bits)", kSoft, false},
      {nullptr, true, "softpipe", kSoft, false},
      {nullptr, true, "Software Rasterizer", kSoft, false},
      {nullptr, true, "Mesa X11 swrast", kSoft, false},
      // A real GPU, or one whose GL cannot be asked now, is left to WebKit.
      {nullptr, true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", kDefault, false},
      {"auto", true, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", kDefault,
       false},
      {nullptr, true, "", kDefault, false},
      // The setting overrides either way.
      {"gpu", false, "", kDefault, false},
      {"gpu", true, "llvmpipe (LLVM 15.0.6, 256 bits)", kDefault, false},
      {"cpu", true, "NVIDIA GeForce RTX 3060/PCIe/SSE2", kSoft, false},
      // Anything else is reported and detection decides.
      {"CPU", true, "NVIDIA GeForce RTX 3060/PCIe/SSE2", kDefault, true},
      {"software", false, "", kSoft, true},
      {" gpu", true, "llvmpipe", kSoft, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("setting ") +
                 (c.setting ? '"' + std::string(c.setting) + '"' : "unset") + ", render node " +
                 (c.render_node ? "yes" : "no") + ", renderer \"" + c.renderer + '"');
    FakeProbe probe(c.render_node, c.renderer);
    const RenderingChoice choice = choose_rendering(c.setting, probe);
    EXPECT_EQ(choice.rendering, c.expected);
    EXPECT_EQ(choice.warning.has_value(), c.warns);
    if (c.warns) EXPECT_NE(choice.warning->find(c.setting), std::string::npos) << *choice.warning;
    EXPECT_FALSE(choice.reason.empty());
  }
}

TEST(RenderingMode, AsksForTheRendererOnlyWhenItDecides) {
  // A GL context costs time at every start: not made when there is no render node or the
  // setting decides.
  for (const char* setting : {"gpu", "cpu"}) {
    FakeProbe probe(true, "llvmpipe");
    choose_rendering(setting, probe);
    EXPECT_EQ(probe.renderer_asked, 0) << setting;
  }
  FakeProbe no_node(false, "llvmpipe");
  choose_rendering(nullptr, no_node);
  EXPECT_EQ(no_node.renderer_asked, 0);
}

TEST(RenderingMode, TheStartLineAndThePageClassFollowTheChoice) {
  FakeProbe probe(true, "llvmpipe (LLVM 15.0.6, 256 bits)");
  const RenderingChoice soft = choose_rendering(nullptr, probe);
  const std::string line = describe(soft);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_NE(line.find("llvmpipe"), std::string::npos) << line;
  EXPECT_NE(rendering_page_script(Rendering::kSoftware).find(kSoftwareRenderingClass),
            std::string::npos);
  EXPECT_EQ(rendering_page_script(Rendering::kEngineDefault), "");
  EXPECT_NE(describe(choose_rendering("gpu", probe)), line);
}

TEST(RenderingMode, TheMachinesProbeNamesTheGlRenderer) {
  // Under Xvfb (as the tests run) GL is Mesa's software rasterizer.
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "no display";
  const std::string renderer = make_system_gl_probe()->gl_renderer();
  if (renderer.empty()) GTEST_SKIP() << "no GL context on this display";
  FakeProbe same(true, renderer);
  const RenderingChoice choice = choose_rendering(nullptr, same);
  EXPECT_NE(choice.reason.find(renderer), std::string::npos) << renderer;
}

}  // namespace
}  // namespace velkin::platform::gtk

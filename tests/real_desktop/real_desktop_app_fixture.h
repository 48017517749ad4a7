// RealDesktopAppFixture: the application's own road (the composition root)
// in this process on a private Xvfb through the window server, on a home,
// log and preferences domain of the test's own, with a person at the
// keyboard and mouse (XWindowFixture). Test support only.
#pragma once

#include <X11/Xatom.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_assembly.h"
#include "platform/keyboard/keyboard.h"
#include "platform_x11/x_window_fixture.h"
#include "support/desktop_reset.h"
#include "support/program_layout.h"
#include "support/temp_dir.h"

namespace tavrin::testing {

class RealDesktopAppFixture : public XWindowFixture {
 protected:
  // `scale` 2 makes the screen a 2x one (Xft.dpi 192), as a HiDPI desktop says.
  explicit RealDesktopAppFixture(const std::string& screen = "1280x900x24", int scale = 1)
      : XWindowFixture(screen), scale_(scale) {}

  void beforeServer() override {
    if (scale_ == 1) return;
    const std::string resources = "Xft.dpi:\t" + std::to_string(96 * scale_) + "\n";
    XChangeProperty(person_->get(), person_->root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
    XSync(person_->get(), False);
  }

  void TearDown() override {
    assembly_.reset();
    controller_.reset();
    XWindowFixture::TearDown();
    resetDesktop();
  }

  // The controller and its subsystems for `arguments`, on the build's own layout and a fresh home.
  void assemble(const std::vector<std::string>& arguments, const std::string& domain) {
    resetDesktop();
    Dictation::Options options;
    options.arguments = arguments;
    options.paths = testing::buildPaths(home_ / "user");
    log_ = std::make_unique<DiagnosticsLog>(home_ / "logs");
    options.log = log_.get();
    options.preferences = platform::Preferences(domain, home_ / "prefs");
    controller_ = std::make_unique<Dictation>(std::move(options));
    AssemblyOptions assembly;
    assembly.temporaryRoot = home_ / "tmp";
    assembly.lentKeyboard = lentKeyboard_;
    assembly_ = assembleApplication(*controller_, platform::Keyboard::shared(), assembly);
  }

  // The first view under `root` whose identifier is `id`, or null.
  static platform::View* viewWithIdentifier(platform::View& root, const std::string& id) {
    if (root.identifier() == id) return &root;
    for (const auto& child : root.subviews()) {
      if (!child) continue;
      if (platform::View* found = viewWithIdentifier(*child, id)) return found;
    }
    return nullptr;
  }

  // Whether the view lies wholly inside its window's content area.
  static bool inSight(const platform::View& view) {
    const platform::Rect r = view.convertRectTo(view.bounds(), nullptr);
    const double top = view.window()->frame().height() - platform::Window::kTitlebarHeight;
    return r.minY() >= 0 && r.maxY() <= top;
  }

  // Turns the wheel over the view's window, as a person scrolls down to a control.
  void scrollDownTo(const platform::View& view) {
    const platform::Rect f = view.window()->frame();
    movePointer(server_->layout().toRoot(platform::Point{f.minX() + f.width() * 0.7, f.midY()}));
    for (int step = 0; step < 40 && !inSight(view); ++step) {
      XTestFakeButtonEvent(person_->get(), 5, True, CurrentTime);
      XTestFakeButtonEvent(person_->get(), 5, False, CurrentTime);
      XSync(person_->get(), False);
      pump(0.05);
    }
  }

  TempDir home_;
  // The desktop's keyboard and consent the assembly follows; none: the desktop types without asking.
  LentKeyboard* lentKeyboard_ = nullptr;
  std::unique_ptr<DiagnosticsLog> log_;
  std::unique_ptr<Dictation> controller_;
  std::unique_ptr<AppAssembly> assembly_;

 private:
  int scale_;
};

}  // namespace tavrin::testing

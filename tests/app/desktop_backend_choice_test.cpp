#include "app/desktop_backend_choice.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(DesktopBackendChoiceTest, PicksOneDesktopOrSaysWhatIsMissing) {
  const auto answers = [](const std::string& display) { return display == ":1"; };
  struct Case {
    std::map<std::string, std::string> variables;
    DesktopBackendChoice::DisplayProbe probe;
    DesktopBackend backend;
    std::string display;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {{{"TAVRIN_DESKTOP", "/tmp/s.json"}, {"DISPLAY", ":1"}}, answers, DesktopBackend::standIn, "", ""},
      {{{"TAVRIN_DESKTOP", "/tmp/s.json"}}, {}, DesktopBackend::standIn, "", ""},
      {{{"DISPLAY", ":1"}}, answers, DesktopBackend::x11, ":1", ""},
      {{{"DISPLAY", ":1"}, {"TAVRIN_DESKTOP", ""}}, answers, DesktopBackend::x11, ":1", ""},
      {{}, answers, DesktopBackend::none, "",
       "no desktop to run on: DISPLAY names no X11 or XWayland display (or set TAVRIN_DESKTOP to a desktop script)"},
      {{{"DISPLAY", ":9"}}, answers, DesktopBackend::none, "",
       "no desktop to run on: the X11 display \":9\" does not answer"},
      {{{"DISPLAY", ":1"}}, {}, DesktopBackend::none, "",
       "no desktop to run on: this build has no X11 support (install libx11-dev libxi-dev libxtst-dev libxfixes-dev "
       "and rebuild)"},
  };
  for (const auto& c : cases) {
    const auto choice = DesktopBackendChoice::choose(c.variables, c.probe);
    EXPECT_EQ(choice.backend, c.backend) << c.problem;
    EXPECT_EQ(choice.display, c.display);
    EXPECT_EQ(choice.problem, c.problem);
  }
}

}  // namespace
}  // namespace tavrin

// Which window sway says has the focus, from GET_TREE answers: a native
// window names its app id and process, an X window its class; a focused
// workspace or a broken answer names none.
#include "platform/wayland/sway_ipc.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavrin::platform::wayland {
namespace {

struct TreeCase {
  const char* name;
  const char* tree;
  // Empty where the tree names no window, so a wrongly named one fails the case as much as a
  // missed one.
  std::optional<SwayWindow> focused;
};

// Two empty answers are the same, an empty and a filled one are not, and two filled ones must
// agree in all four fields.
bool sameWindow(const std::optional<SwayWindow>& a, const std::optional<SwayWindow>& b) {
  if (a.has_value() != b.has_value()) return false;
  // Past the check above both are filled or both empty, so testing `a` alone makes reading through
  // `b` below valid.
  if (!a) return true;
  return a->pid == b->pid && a->appId == b->appId && a->windowClass == b->windowClass && a->native == b->native;
}

TEST(SwayIpcTest, TheFocusedNodeOfTheTreeNamesTheWindow) {
  // Expected windows list pid, app id, class and native, in that order. The first tree has an
  // unfocused gedit (pid 10) ahead of foot (27062), so taking the first window would fail. The
  // floating case has an empty "nodes", so its window is found only through "floating_nodes". The
  // X window's null app_id becomes an empty string, and its class is "XTerm", not the instance
  // "xterm".
  const TreeCase cases[] = {
      {"native window",
       R"({"type":"root","focused":false,"nodes":[{"type":"output","focused":false,"nodes":[{"type":"workspace",
          "focused":false,"nodes":[{"type":"con","focused":false,"pid":10,"app_id":"gedit","shell":"xdg_shell"},
          {"type":"con","focused":true,"pid":27062,"app_id":"foot","shell":"xdg_shell"}]}]}]})",
       SwayWindow{27062, "foot", "", true}},
      {"X window",
       R"({"type":"root","nodes":[{"type":"workspace","nodes":[{"type":"con","focused":true,"pid":31,
          "app_id":null,"shell":"xwayland","window_properties":{"class":"XTerm","instance":"xterm"}}]}]})",
       SwayWindow{31, "", "XTerm", false}},
      {"floating window",
       R"({"type":"root","nodes":[{"type":"workspace","nodes":[],"floating_nodes":[{"type":"floating_con",
          "focused":true,"pid":5,"app_id":"pavucontrol","shell":"xdg_shell"}]}]})",
       SwayWindow{5, "pavucontrol", "", true}},
      {"empty workspace",
       R"({"type":"root","nodes":[{"type":"output","nodes":[{"type":"workspace","focused":true,"nodes":[]}]}]})",
       std::nullopt},
      {"nothing focused", R"({"type":"root","nodes":[]})", std::nullopt},
      {"broken answer", R"({"type":"root","nodes":[)", std::nullopt},
      {"not an object", R"([1,2])", std::nullopt},
  };
  for (const auto& c : cases) {
    // The comparison gives only true or false, so the case's name is what tells a failure apart.
    EXPECT_TRUE(sameWindow(SwayIpc::focusedIn(c.tree), c.focused)) << c.name;
  }
}

// The usable part of each output is its visible workspace's rectangle, which
// sway makes without the bars' exclusive zones.
TEST(SwayIpcTest, TheVisibleWorkspacesGiveTheUsableAreas) {
  struct Case {
    const char* name;
    const char* workspaces;
    std::vector<SwayArea> areas;
  };
  // Areas are x, y, width, height. With two outputs, workspace 2 repeats the rectangle of
  // workspace 1 but is not visible, so two areas are expected, not three. A missing or zero-sized
  // rectangle adds no area, which gives the same empty list as an unreadable answer.
  const Case cases[] = {
      {"a bar at the top",
       R"([{"num":1,"visible":true,"focused":true,"rect":{"x":0,"y":25,"width":1280,"height":775}}])",
       {{0, 25, 1280, 775}}},
      {"two outputs, hidden workspaces left out",
       R"([{"num":1,"visible":true,"rect":{"x":0,"y":0,"width":1280,"height":770}},
           {"num":2,"visible":false,"rect":{"x":0,"y":0,"width":1280,"height":770}},
           {"num":3,"visible":true,"rect":{"x":1280,"y":30,"width":1920,"height":1050}}])",
       {{0, 0, 1280, 770}, {1280, 30, 1920, 1050}}},
      {"no rectangle", R"([{"num":1,"visible":true}])", {}},
      {"empty rectangle", R"([{"num":1,"visible":true,"rect":{"x":0,"y":0,"width":0,"height":0}}])", {}},
      {"broken answer", R"([{"num":1,)", {}},
      {"not a list", R"({"success":false})", {}},
  };
  for (const auto& c : cases) {
    // Comparing the lists also checks order: areas come in the order of the workspaces in the
    // answer.
    EXPECT_EQ(SwayIpc::workAreasIn(c.workspaces), c.areas) << c.name;
  }
}

// The binding that runs `tavrin --toggle`, named as the person presses it:
// sway's variables filled in, flags skipped, a lone modifier tapped.
TEST(SwayIpcTest, TheToggleBindingIsNamedAsItIsPressed) {
  struct Case {
    const char* name;
    const char* config;
    std::optional<std::string> phrase;
  };
  // With $mod set to Mod4, `$mod+d` reads as Super+D. `--release` alone does not make a "Tap": the
  // chord that carries it is still "Press". Starting tavrin without `--toggle` does not count as
  // the toggle binding.
  const Case cases[] = {
      {"a lone key on its release", "bindsym --release Super_R exec tavrin --toggle\n", "Tap Right Super"},
      {"a chord through a variable", "set $mod Mod4\nbindsym $mod+d exec ~/.local/bin/tavrin --toggle\n",
       "Press Super+D"},
      {"several flags and spaces", "  bindsym --no-repeat --release Ctrl+Shift+space   exec   tavrin --toggle\n",
       "Press Ctrl+Shift+Space"},
      {"another command only", "bindsym Super_R exec foot\nbindsym $mod+Return exec tavrin\n", std::nullopt},
      {"no bindings", "xwayland enable\n", std::nullopt},
  };
  for (const auto& c : cases) {
    // Building the answer with the JSON library escapes the line breaks of the configuration, so
    // each case stays valid JSON.
    const std::string answer = nlohmann::json{{"config", c.config}}.dump();
    EXPECT_EQ(SwayIpc::toggleBindingIn(answer), c.phrase) << c.name;
  }
  // The loop can only produce valid JSON, so an unparsable answer is tried here.
  EXPECT_EQ(SwayIpc::toggleBindingIn("{broken"), std::nullopt);
}

TEST(SwayIpcTest, AnXWindowIsKnownByItsClassAndANativeOneByItsAppId) {
  // The outer parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ((SwayWindow{1, "foot", "", true}).identifier(), "foot");
  EXPECT_EQ((SwayWindow{1, "", "XTerm", false}).identifier(), "XTerm");
}

TEST(SwayIpcTest, ASocketNobodyListensOnIsAClearError) {
  const auto ipc = SwayIpc::connect("/nonexistent/sway-ipc.sock");
  // Stops here if a connection was made, since there would be no error to read below.
  ASSERT_FALSE(ipc);
  // Only the path is required in the message; its wording may change.
  EXPECT_NE(ipc.error().message.find("/nonexistent/sway-ipc.sock"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::platform::wayland

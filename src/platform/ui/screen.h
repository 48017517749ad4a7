// Screen: a display as the application sees it: frame and visible frame in
// global coordinates (y up, origin at the bottom-left of the main screen),
// safe-area insets (the notch), the areas beside the notch, and the backing
// scale. The screen list is settable; the first screen is the main one.
// The default list is one 1440 x 900 screen with a 25-point menu bar.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace tavrin::platform {

struct Screen {
  Rect frame{0, 0, 1440, 900};
  Rect visibleFrame{0, 0, 1440, 875};
  EdgeInsets safeAreaInsets;
  double backingScaleFactor = 2.0;
  std::string localizedName = "Built-in Display";
  // Free areas left and right of a camera housing (notch); none without one.
  std::optional<Rect> auxiliaryTopLeftArea;
  std::optional<Rect> auxiliaryTopRightArea;
  int displayID = 1;

  static std::vector<Screen> screens();
  // The main screen; none when the list is empty.
  static std::optional<Screen> mainScreen();
  // Replaces the list and tells the observers (screen parameters changed).
  static void setScreens(std::vector<Screen> screens);
  static void resetScreens();
  static Screen defaultScreen();
  // The screen holding most of `rect`, else the main one.
  static std::optional<Screen> screenFor(const Rect& rect);

  using Observer = std::function<void()>;
  static int addObserver(Observer observer);
  static void removeObserver(int token);

  friend bool operator==(const Screen&, const Screen&) = default;
};

}  // namespace tavrin::platform

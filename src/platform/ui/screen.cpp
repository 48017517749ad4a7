/*
 * Keeps the process-wide list of screens and the callbacks told when that list is replaced. The
 * list's order matters, as its front is the main screen and the fallback for lookups.
 */
#include "platform/ui/screen.h"

#include <map>

namespace tavrin::platform {

namespace {
struct ScreenState {
  std::vector<Screen> screens{Screen::defaultScreen()};
  std::map<int, Screen::Observer> observers;
  int nextToken = 1;
};
ScreenState& state() {
  static ScreenState s;
  return s;
}
}  // namespace

Screen Screen::defaultScreen() { return Screen{}; }

std::vector<Screen> Screen::screens() { return state().screens; }

std::optional<Screen> Screen::mainScreen() {
  if (state().screens.empty()) return std::nullopt;
  return state().screens.front();
}

void Screen::setScreens(std::vector<Screen> screens) {
  state().screens = std::move(screens);
  // Looping over a copy lets a callback add or remove observers without breaking the loop. One
  // removed during the pass is still called in it.
  auto observers = state().observers;
  for (auto& [token, fn] : observers) fn();
}

void Screen::resetScreens() { setScreens({defaultScreen()}); }

std::optional<Screen> Screen::screenFor(const Rect& rect) {
  std::optional<Screen> best;
  double bestArea = 0;
  for (const auto& s : state().screens) {
    Rect i = s.frame.intersection(rect);
    double area = i.width() * i.height();
    // The strict test rejects zero overlap and keeps the earlier screen on a tie.
    if (area > bestArea) {
      bestArea = area;
      best = s;
    }
  }
  return best ? best : mainScreen();
}

int Screen::addObserver(Observer observer) {
  int token = state().nextToken++;
  state().observers[token] = std::move(observer);
  return token;
}

void Screen::removeObserver(int token) { state().observers.erase(token); }

}  // namespace tavrin::platform

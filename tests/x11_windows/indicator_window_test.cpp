// The floating pill on an X desktop run by a real window manager: in every
// state and at every size the settings offer, the X window the pill is in
// is as wide as the pill, and the pill's rounded right end (the timer, the
// status words) is drawn inside it.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include "indicator/indicator_controller.h"
#include "platform/ui/display_settings.h"
#include "platform/ui/render.h"
#include "platform_x11/openbox_session.h"
#include "platform_x11/x_window_fixture.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using State = DictationIndicatorView::State;
using Kind = DictationIndicatorView::ResultKind;

// The X window's size and the alpha of its own pixels (row-major).
struct WindowPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> alpha;
  std::uint8_t at(int x, int y) const { return alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

class IndicatorWindowTest : public testing::XWindowFixture {
 protected:
  IndicatorWindowTest() : XWindowFixture("1280x800x24") {}

  void beforeServer() override { managed_ = openbox_.start(xvfb_.display(), person_->get()); }

  void SetUp() override {
    XWindowFixture::SetUp();
    ASSERT_TRUE(managed_) << "openbox did not start";
    platform::DisplaySettings::setReduceMotion(false);
    IndicatorHooks hooks;
    hooks.take = [this] { return take_; };
    hooks.requestStyle = [this] { return style_; };
    hooks.copyText = [](const std::string&) -> std::optional<bool> { return true; };
    IndicatorOptions options;
    options.loop = &loop_;
    options.cues = std::make_shared<DictationCues>([](std::string_view) { return std::nullopt; });
    indicator_ = std::make_unique<IndicatorController>(preferences_, std::move(hooks), options);
    indicator_->configureIndicator();
  }

  void TearDown() override {
    indicator_.reset();
    XWindowFixture::TearDown();
  }

  // The X window's geometry as the X server has it now.
  WindowPicture picture(::Window id) {
    XWindowAttributes a{};
    XGetWindowAttributes(person_->get(), id, &a);
    WindowPicture p{a.width, a.height, {}};
    XImage* image = XGetImage(person_->get(), id, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image) return p;
    p.alpha.resize(std::size_t(a.width) * std::size_t(a.height));
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) p.alpha[std::size_t(y) * std::size_t(a.width) + std::size_t(x)] =
          std::uint8_t(XGetPixel(image, x, y) >> 24);
    }
    XDestroyImage(image);
    return p;
  }

  int xWidth(::Window id) {
    XWindowAttributes a{};
    XGetWindowAttributes(person_->get(), id, &a);
    return a.width;
  }

  testing::OpenboxSession openbox_;
  bool managed_ = false;
  testing::TempDir dir_;
  platform::Preferences preferences_{"test.indicator.x11", dir_.path()};
  IndicatorTake take_;
  std::string style_ = "default";
  std::unique_ptr<IndicatorController> indicator_;
};

TEST_F(IndicatorWindowTest, TheWindowHoldsThePillInEveryStateAndSize) {
  struct Case {
    const char* name;
    State state;
    std::function<void(IndicatorController&, IndicatorTake&, std::string& style, const std::string& take)> show;
  };
  const std::vector<Case> cases = {
      {"recording-prompt-timer-warning", State::recording,
       [](IndicatorController& i, IndicatorTake& t, std::string& style, const std::string& g) {
         style = "prompt";
         t = {.recording = true, .generation = g};
         i.updateIndicator();
         // The timer arrives after the pill shows, as the one-second tick sets it.
         i.setTimer("09:00", true);
         i.updateIndicator();
       }},
      {"recording-timer", State::recording,
       [](IndicatorController& i, IndicatorTake& t, std::string& style, const std::string& g) {
         style = "default";
         t = {.recording = true, .generation = g};
         i.setTimer("00:42", false);
         i.updateIndicator();
       }},
      {"processing", State::processing,
       [](IndicatorController& i, IndicatorTake& t, std::string& style, const std::string& g) {
         style = "default";
         i.setTimer(std::nullopt, false);
         t = {.inFlight = true, .generation = g};
         i.updateIndicator();
       }},
      {"notice-warning", State::notice,
       [](IndicatorController& i, IndicatorTake& t, std::string&, const std::string& g) {
         t = {.recording = true,
              .recordingNotice = std::string("The microphone is switching. Tavrin keeps recording."),
              .generation = g};
         i.updateIndicator();
       }},
      {"ask", State::ask,
       [](IndicatorController& i, IndicatorTake& t, std::string&, const std::string& g) {
         t = {.generation = g, .askHeld = true, .askText = std::string("Type it here? Tap again to paste")};
         i.updateIndicator();
       }},
      {"result", State::result,
       [](IndicatorController& i, IndicatorTake& t, std::string&, const std::string& g) {
         t = {.generation = g, .lastOutcome = "paste-event-sent",
              .resultPill = IndicatorResultPill{"hello there", Kind::unsure, g}};
         i.updateIndicator();
       }},
      {"success", State::success,
       [](IndicatorController& i, IndicatorTake& t, std::string&, const std::string& g) {
         t = {.generation = g, .lastOutcome = "paste-event-sent"};
         i.updateIndicator();
       }},
      {"error", State::error,
       [](IndicatorController& i, IndicatorTake& t, std::string&, const std::string& g) {
         t = {.generation = g, .lastOutcome = "target-unavailable"};
         i.updateIndicator();
       }},
  };
  for (IndicatorSize size : kAllIndicatorSizes) {
    preferences_.set(IndicatorController::sizeKey, std::string(rawValue(size)));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rawValue(size)) + " " + c.name);
      // A new take each time: the pill shows an outcome once per take.
      c.show(*indicator_, take_, style_, std::string(rawValue(size)) + "-" + c.name);
      ASSERT_EQ(indicator_->view().state(), c.state);
      platform::x11::XWindowHost* host = shown(*indicator_->panel());
      ASSERT_NE(host, nullptr);
      const double scale = server_->layout().scale;
      const int pill = int(std::round(indicator_->indicatorDimensions().width * scale));
      // A resize of a shown pill is animated; the window manager answers the last request.
      const bool settled = pumpUntil([&] {
        return indicator_->panel()->frame().width() == indicator_->indicatorDimensions().width &&
               xWidth(host->id()) == pill;
      }, 2);
      EXPECT_TRUE(settled) << "X window " << xWidth(host->id()) << " px for a pill of " << pill << " px";
      pump(0.05);  // its next frame is painted
      const int drawn = int(std::round(indicator_->view().frame().width() * scale));
      const WindowPicture p = picture(host->id());
      EXPECT_GE(p.width, pill);
      EXPECT_GE(p.width, drawn);
      ASSERT_FALSE(p.alpha.empty());
      // The capsule's right end is inside: covered just left of the edge at
      // mid-height, clear in the window's top right corner.
      EXPECT_GT(p.at(p.width - 3, p.height / 2), 0x80) << "the pill stops short of the window's edge";
      EXPECT_LT(p.at(p.width - 1, 0), 0x80) << "the pill runs past the window's right edge";
      // What the X server shows is what the view draws now: the right part
      // of the pill's body (the timer, the words), away from its translucent
      // end and from the spinner, which turns every frame.
      const platform::Bitmap shot = screenshot(host->id());
      const platform::Bitmap drawnPicture = platform::renderView(*indicator_->panel()->frameView(), scale);
      ASSERT_EQ(shot.pixelWidth(), drawnPicture.pixelWidth());
      int off = 0, all = 0;
      for (int y = p.height / 4; y < p.height * 3 / 4; ++y) {
        for (int x = p.width / 2 - 8; x < p.width - p.height / 2; ++x, ++all) {
          const platform::Pixel a = shot.pixel(x, y), b = drawnPicture.pixel(x, y);
          if (std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}) > 12) ++off;
        }
      }
      EXPECT_LT(off, all / 200) << "the X window shows another picture than the view draws";
      if (size == IndicatorSize::comfort) {
        platform::writePNG(shot, (outputFolder() / (std::string("indicator-") + c.name + ".png")).string());
      }
    }
  }
}

}  // namespace
}  // namespace tavrin

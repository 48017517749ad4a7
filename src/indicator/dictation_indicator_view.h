// DictationIndicatorView: the floating pill. One view for the application's
// lifetime, content of the indicator panel. It shows one of seven states and
// draws itself in a 26 pt high design space enlarged by `scale`. Setters
// store without redrawing (callers mark the view), except `setState` (hover,
// cursor rectangles, tooltip) and `setTimerText` (accessibility value).
// Press, drag and release go out through the four callbacks, which the
// owner sets; pointer positions come from `screenLocation`, replaceable so a
// harness can drive the view. Main thread only.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/cursor.h"
#include "platform/ui/graphics.h"
#include "platform/ui/image.h"
#include "platform/ui/mouse_event.h"
#include "platform/ui/view.h"

namespace tavrin {

class DictationIndicatorView : public platform::View {
 public:
  enum class State { recording, processing, notice, ask, success, error, result };
  enum class ResultKind { sure, unsure, failed };

  static constexpr double designHeight = 26;
  static constexpr double sidePad = 14;
  static constexpr double minRail = 58;
  static constexpr double spinnerSlot = 20;
  static constexpr double glyphSlot = 20;
  static constexpr double resultWidth = 116;
  static constexpr double tickOffset = -11;
  static constexpr double copyOffset = 13;
  static constexpr const char* copyToolTip = "Copy text";
  static constexpr int waveformCount = 40;

  explicit DictationIndicatorView(const platform::Rect& frame = platform::Rect(0, 0, 96, 26));

  static double designWidth(State state, const std::optional<std::string>& label,
                            const std::optional<std::string>& timer, const std::optional<std::string>& status,
                            bool warning = false);

  // State and texts.
  State state() const { return state_; }
  void setState(State state);
  ResultKind resultKind() const { return resultKind_; }
  void setResultKind(ResultKind kind) { resultKind_ = kind; }
  bool resultCopied() const { return resultCopied_; }
  void setResultCopied(bool copied) { resultCopied_ = copied; }
  bool copyHover() const { return copyHover_; }
  const std::array<float, waveformCount>& waveform() const { return waveform_; }
  void setWaveform(const std::array<float, waveformCount>& waveform) { waveform_ = waveform; }
  double phase() const { return phase_; }
  void setPhase(double phase) { phase_ = phase; }
  const std::optional<std::string>& timerText() const { return timerText_; }
  void setTimerText(std::optional<std::string> text);
  bool timerWarning() const { return timerWarning_; }
  void setTimerWarning(bool warning) { timerWarning_ = warning; }
  const std::optional<std::string>& labelText() const { return labelText_; }
  void setLabelText(std::optional<std::string> text) { labelText_ = std::move(text); }
  const std::optional<std::string>& statusText() const { return statusText_; }
  void setStatusText(std::optional<std::string> text) { statusText_ = std::move(text); }
  bool noticeWarning() const { return noticeWarning_; }
  void setNoticeWarning(bool warning) { noticeWarning_ = warning; }
  double scale() const { return scale_; }
  void setScale(double scale) { scale_ = scale; }
  // While the pill widens to a text's width the text waits: drawn before,
  // it would show cut off by the narrower pill.
  bool textHeld() const { return textHeld_; }
  void setTextHeld(bool held) { textHeld_ = held; }
  bool dragging() const { return dragging_; }
  const std::optional<platform::Point>& pressPoint() const { return pressPoint_; }
  // An uncopied result: the pill is a copy button.
  bool showsUncopiedResult() const { return state_ == State::result && !resultCopied_; }
  // The warning look: an uncopied failed result or a warning notice.
  bool warnLook() const;

  // What a press, a drag and a release tell the owner.
  struct Callbacks {
    // A click (or the accessibility press) on an uncopied result.
    std::function<void()> onClick;
    std::function<void()> onDragBegan;
    // The offset of the pointer from the press point, in screen points.
    std::function<void(platform::Point offset)> onDragMoved;
    std::function<void()> onDragEnded;
  };
  void setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }
  using ScreenLocation = std::function<platform::Point(const platform::MouseEvent&)>;
  // Default: the pointer's current location, whatever the event.
  void setScreenLocation(ScreenLocation source) { screenLocation_ = std::move(source); }

  // Pointer behaviour.
  platform::View* hitTest(platform::Point point) override;
  bool pillContains(platform::Point point) const;
  static platform::Rect copyButtonRect(const platform::Rect& rect);
  void updateCopyHover(const platform::MouseEvent& event);
  void mouseMoved(const platform::MouseEvent& event) override { updateCopyHover(event); }
  void mouseEntered(const platform::MouseEvent& event) override;
  void mouseExited(const platform::MouseEvent& event) override;
  void cursorUpdate(const platform::MouseEvent& event) override;
  bool acceptsFirstMouse(const platform::MouseEvent&) const override { return true; }
  void mouseDown(const platform::MouseEvent& event) override;
  void mouseDragged(const platform::MouseEvent& event) override;
  void mouseUp(const platform::MouseEvent& event) override;
  // The cursor over the pill: pointing hand on an uncopied result, else the open hand.
  platform::Cursor viewCursor() const;
  void resetCursorRects();
  const std::vector<std::pair<platform::Rect, platform::Cursor>>& cursorRects() const { return cursorRects_; }
  void updateTrackingAreas();
  const std::vector<platform::TrackingArea>& trackingAreas() const { return trackingAreas_; }
  bool accessibilityPerformPress() override;

  // Drawing.
  void draw(platform::GraphicsContext& context) override;
  void drawTick(platform::GraphicsContext& context, double centerX, double midY) const;
  platform::Rect designRect() const;

  static const std::optional<platform::Image>& copyGlyph();
  static const std::optional<platform::Image>& errorGlyph();
  static const std::optional<platform::Image>& unsureGlyph();

 private:
  void clearCopyHover();
  void drawRecording(platform::GraphicsContext& context, const platform::Rect& d) const;
  void drawProcessing(platform::GraphicsContext& context, const platform::Rect& d) const;
  void drawText(platform::GraphicsContext& context, const platform::Rect& d) const;
  void drawResult(platform::GraphicsContext& context, const platform::Rect& d) const;

  Callbacks callbacks_;
  ScreenLocation screenLocation_;
  State state_ = State::recording;
  ResultKind resultKind_ = ResultKind::sure;
  bool resultCopied_ = false;
  bool copyHover_ = false;
  std::optional<platform::Point> pressPoint_;
  bool dragging_ = false;
  std::array<float, waveformCount> waveform_{};
  double phase_ = 0;
  std::optional<std::string> timerText_;
  bool timerWarning_ = false;
  std::optional<std::string> labelText_;
  std::optional<std::string> statusText_;
  bool noticeWarning_ = false;
  bool textHeld_ = false;
  double scale_ = 1.0;
  std::vector<std::pair<platform::Rect, platform::Cursor>> cursorRects_;
  std::vector<platform::TrackingArea> trackingAreas_;
};

std::string_view rawValue(DictationIndicatorView::ResultKind kind);
std::optional<DictationIndicatorView::ResultKind> resultKindFromRaw(std::string_view raw);

}  // namespace tavrin

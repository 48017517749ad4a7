// IndicatorController: what the floating pill shows and where. It owns the
// view and the panel, maps the take's state to a pill state after every
// status refresh (`updateIndicator`), times the dismissals (a newer show
// voids every pending one through `revision`), keeps the undelivered text
// one click away in the result pill, places the pill on the screen chosen
// at the take's start, handles the drag and drop, the 30 Hz animation tick
// (only while the pill shows), the placement preview and the
// indicator-and-sounds preview, and plays the cues. It knows nothing of the controller: the take's state, the
// pasteboard and the status line come in as hooks. Delays run on the given
// run loop (its clock: a manual one in tests). Main thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/diagnostic_value.h"
#include "indicator/dictation_cues.h"
#include "indicator/dictation_indicator_panel.h"
#include "indicator/dictation_indicator_view.h"
#include "indicator/indicator_placement.h"
#include "indicator/indicator_size.h"
#include "indicator/loading_word_picker.h"
#include "platform/preferences.h"
#include "platform/run_loop.h"
#include "platform/ui/screen.h"
#include "platform/ui/window_animation.h"

namespace tavrin {

// The text a take delivered or could not deliver, kept for one click-to-copy.
struct IndicatorResultPill {
  std::string text;
  DictationIndicatorView::ResultKind kind = DictationIndicatorView::ResultKind::unsure;
  std::string generation;  // the take's id
};

// The take as the pill sees it.
struct IndicatorTake {
  bool recording = false;
  bool inFlight = false;  // a transcription request is out
  std::optional<std::string> recordingNotice;
  std::optional<std::string> recordingDeviceName;
  // What the status line says about a take that failed to start.
  std::optional<std::string> startFailure;
  std::string generation;
  std::string lastOutcome;
  // A result is held while the user is asked again; its ask text.
  bool askHeld = false;
  std::optional<std::string> askText;
  std::optional<IndicatorResultPill> resultPill;
};

struct IndicatorHooks {
  std::function<IndicatorTake()> take;
  // "prompt", "clean" or "default".
  std::function<std::string()> requestStyle;
  std::function<bool()> canChangeSettings;
  std::function<void()> syncSettings;
  // Re-applies the idle status line (which ends in `updateIndicator`).
  std::function<void()> refreshIdle;
  // Cancels the pending restore of the saved pasteboard.
  std::function<void()> cancelPendingClipboardRestore;
  // Writes the text to the pasteboard: whether it took; nothing without a pasteboard.
  std::function<std::optional<bool>(const std::string& text)> copyText;
  // The meter's 40 waveform points now (taken under the level lock); none: silence.
  std::function<std::array<float, DictationIndicatorView::waveformCount>()> levels;
  std::function<void(DiagnosticLevel, std::string_view component, std::string_view event, const DiagnosticFields&)>
      log;
};

struct IndicatorOptions {
  platform::RunLoop* loop = nullptr;  // default: the main run loop
  // Shows update the view and place the panel but never bring it to the front.
  bool silent = false;
  std::shared_ptr<DictationCues> cues;  // default: loaded from the bundle
};

class IndicatorController {
 public:
  using State = DictationIndicatorView::State;
  using ResultKind = DictationIndicatorView::ResultKind;

  static constexpr const char* sizeKey = "indicatorSize";
  static constexpr const char* showResultTextKey = "showResultText";
  static double resultSeconds(ResultKind kind);

  IndicatorController(platform::Preferences& preferences, IndicatorHooks hooks, IndicatorOptions options = {});
  ~IndicatorController();
  IndicatorController(const IndicatorController&) = delete;
  IndicatorController& operator=(const IndicatorController&) = delete;

  // ---- Sizes and positions (read afresh from the preferences) ----
  IndicatorSize indicatorSize() const;
  IndicatorPosition indicatorPosition() const;
  void saveIndicatorPosition(const IndicatorPosition& position, std::string_view source);
  void setIndicatorSize(const std::string& raw);
  void setIndicatorPositionChoice(std::string_view choice);
  bool showResultText() const;
  void toggleShowResultText();
  // A playful word instead of "Transcribing…" (stored "funLoadingWords", on when absent).
  bool funLoadingWords() const;
  // Shows update the view but never bring the panel to the front (self-tests).
  void setSilent(bool silent) { options_.silent = silent; }

  // ---- Panel and placement ----
  void configureIndicator();
  void chooseIndicatorScreen();
  platform::Size indicatorDimensions() const;
  void repositionIndicator();
  // One animation step while the pill shows; a hidden pill stops the steps.
  void tick();
  void previewIndicatorPlacement();
  bool placementPreview() const { return placementPreview_; }
  // Ends the placement preview now: its pending dismissal is voided and the pill goes.
  void endPlacementPreview();

  // ---- What the pill shows ----
  void showIndicator(State state, bool warning);
  void updateIndicator();
  // The next attention notice is shown even when it repeats the last one.
  void forgetPresentedAttention() { presentedAttention_.reset(); }
  void dismissIndicator(double after);
  void presentResultPill(const IndicatorResultPill& pill);
  void copyResultFromPill();
  void setStyleNotice(std::optional<std::string> notice) { styleNotice_ = std::move(notice); }
  void setTimer(std::optional<std::string> text, bool warning);
  void playCue(DictationCues::Cue cue);
  void previewIndicatorAndSounds();
  bool previewRunning() const { return previewRunning_; }

  // ---- Drag and drop ----
  void indicatorDragBegan();
  void indicatorDragMoved(platform::Point offset);
  void indicatorDragEnded();

  // ---- Read by the status document and tests ----
  DictationIndicatorView& view() { return *view_; }
  DictationIndicatorPanel* panel() const { return panel_.get(); }
  const std::string& layoutMode() const { return layoutMode_; }
  int revision() const { return revision_; }
  bool dragging() const { return dragging_; }
  // Both the start and the stop cue loaded.
  bool cuesReady() const { return options_.cues && options_.cues->ready(); }
  const std::optional<platform::Screen>& screen() const { return screen_; }
  int displays() const { return static_cast<int>(platform::Screen::screens().size()); }

 private:
  platform::RunLoop& loop() const;
  void after(double seconds, std::function<void()> work);
  void orderOut();
  // Starts the 30 Hz tick unless it runs.
  void startTicking();
  bool screenStillThere() const;
  void applyFrame(const platform::Rect& frame, bool animate);
  void updateAccessibility(State state);
  std::string processingText();
  void log(DiagnosticLevel level, std::string_view component, std::string_view event, const DiagnosticFields& fields);
  bool updateForOutcome(const IndicatorTake& take);

  platform::Preferences& preferences_;
  IndicatorHooks hooks_;
  IndicatorOptions options_;
  std::shared_ptr<DictationIndicatorView> view_;
  std::unique_ptr<DictationIndicatorPanel> panel_;
  std::unique_ptr<platform::WindowAnimation> animation_;
  platform::TimerHandle timer_;
  int screenObserver_ = -1;
  std::optional<platform::Screen> screen_;
  std::string layoutMode_ = "hidden";
  int revision_ = 0;
  bool placementPreview_ = false;
  bool previewRunning_ = false;
  bool dragging_ = false;
  platform::Point dragStart_;
  platform::Point dragCentre_;
  std::optional<int> hideAfterDrag_;
  LoadingWordPicker loadingWords_;
  std::optional<std::string> loadingWord_;
  std::optional<std::string> presentedAttention_;
  std::optional<std::string> presentedSuccessGeneration_;
  std::optional<std::string> styleNotice_;
  std::optional<IndicatorResultPill> shownPill_;
  // Expires with the controller; delayed work checks it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin

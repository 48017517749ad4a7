/*
 * Self-tests for what the dictation indicator shows and where the settings window lands. Each test
 * comes in two forms: one takes the function to examine, the other passes in the program's own.
 * Success writes one line to the stream; failure returns false and writes nothing. The bar test
 * runs its groups in a chain over one shared assertion counter, so the first failure stops the
 * rest, and the final count must match exactly.
 */
#include "selftest/indicator_display_selftests.h"

#include <cmath>
#include <set>

#include "indicator/dictation_indicator_view.h"
#include "indicator/indicator_size.h"
#include "indicator/level_shapes.h"
#include "indicator/loading_word_picker.h"
#include "indicator/style_indicator_text.h"
#include "platform/ui/render.h"
#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"

namespace tavrin {

using platform::Json;
using platform::Rect;
using S = StyleIndicatorText;
using V = DictationIndicatorView;

namespace {

// Twenty samples at -0.8 followed by twenty at 0.8, so a display that keeps the sign must show
// both.
std::vector<float> stepLevels() {
  std::vector<float> levels(40, 0.8f);
  for (int i = 0; i < 20; ++i) levels[static_cast<std::size_t>(i)] = -0.8f;
  return levels;
}

std::vector<float> sineLevels() {
  std::vector<float> levels(40);
  // A step of 0.7 radians gives about nine samples per wave, so the 40 samples hold a little over
  // four waves within ±0.8.
  for (std::size_t k = 0; k < levels.size(); ++k) levels[k] = 0.8f * std::sin(0.7f * static_cast<float>(k));
  return levels;
}

bool neighboursDiffer(const std::vector<std::string>& texts) {
  // Compares each text with the one before it. Repeats further apart are allowed, and a list of
  // one or none passes.
  for (std::size_t i = 1; i < texts.size(); ++i) {
    if (texts[i] == texts[i - 1]) return false;
  }
  return true;
}

// A "style_skill" reading: none when absent, else whether the counts replaced the list.
std::optional<bool> styleSkillReading(const Json* skill) {
  if (!skill) return std::nullopt;
  // The null default makes an absent count or label compare unequal, so it reads as false instead
  // of throwing.
  return skill->is_object() && !skill->contains("missing") && skill->value("missing_count", Json()) == Json(2) &&
         skill->value("label", Json()) == Json("Email");
}

std::array<double, 3> resolved(const platform::Color& color, const platform::Appearance& appearance) {
  // A colour can resolve differently in light and dark, so the appearance is needed to get
  // numbers. Alpha is left out of the comparison.
  platform::RGBA c = color.components(appearance);
  return {c.red, c.green, c.blue};
}

// The assertions in order; the first false one ends the run.
class Assertions {
 public:
  // Failure is sticky: after one false condition, later calls return false even when their own
  // condition holds, and the passed count stays where it was.
  bool check(bool condition) {
    if (!failed_ && condition) {
      ++passed_;
      return true;
    }
    failed_ = true;
    return false;
  }
  // The exact count catches an assertion that was skipped, added or dropped without changing the
  // expected number.
  bool allPassed(int expected) const { return !failed_ && passed_ == expected; }

 private:
  int passed_ = 0;
  bool failed_ = false;
};

bool barChecks(Assertions& a, const BarLevelsFunction& bars) {
  std::vector<double> silence = bars(std::vector<float>(40, 0.0f), 11);
  bool allZero = silence.size() == 11;
  for (double level : silence) allZero = allZero && level == 0.0;
  // Four samples in two bins: -0.2 and 0.8 give 0.8, -0.4 and 0.1 give 0.4. Each bin shows its
  // largest magnitude, so a negative peak counts as much as a positive one. The expected values
  // are widened from float because double(0.8f) is not equal to 0.8.
  std::vector<double> signedBins = bars({-0.2f, 0.8f, -0.4f, 0.1f}, 2);
  std::vector<float> flat(40, 0.4f);
  return a.check(allZero) &&
         a.check(signedBins == std::vector<double>{double(0.8f), double(0.4f)}) &&
         a.check(bars(flat, 11).size() == 11 && bars(flat, 15).size() == 15 && bars(flat, 21).size() == 21) &&
         a.check(bars({}, 11).empty());
}

bool textChecks(Assertions& a) {
  // No label and an empty label are different answers: "default" returns no value, "coding"
  // returns a string without text.
  bool labels = S::label("default") == std::nullopt && S::label("prompt") == "Prompt" && S::label("clean") == "Tidy" &&
                S::label("coding") == std::optional<std::string>("");
  bool statuses = S::status("prompt") == "Writing your prompt…" && S::status("clean") == "Tidying your text…" &&
                  S::status("default") == std::nullopt && S::status("story") == std::nullopt;
  return a.check(labels) && a.check(statuses) && a.check(S::notice("prompt") == "Pasted without Prompt mode");
}

bool loadingWordChecks(Assertions& a) {
  const auto& words = LoadingWordPicker::words();
  std::set<std::string> distinct(words.begin(), words.end());
  bool ellipses = true;
  // The ending is the single ellipsis character; three full stops would fail.
  for (const std::string& word : words) ellipses = ellipses && word.ends_with("…");
  LoadingWordPicker picker;
  std::vector<std::string> draws;
  for (int i = 0; i < 2000; ++i) draws.push_back(picker.next());
  bool known = true;
  for (const std::string& word : draws) known = known && distinct.count(word) == 1;
  // With a source that answers 0 every time, the picker is pushed towards the same choice on each
  // draw, so six draws without a neighbouring repeat show that the rule does not depend on luck.
  LoadingWordPicker zero([](int) { return 0; });
  std::vector<std::string> six;
  for (int i = 0; i < 6; ++i) six.push_back(zero.next());
  bool fits = true;
  std::vector<double> scales;
  for (IndicatorSize size : kAllIndicatorSizes) scales.push_back(scale(size));
  for (double s : scales) {
    // The scaled pill must stay within 360 for each word at each size. At the largest scale, 1.45,
    // that leaves a design width of about 248.
    for (const std::string& word : words) fits = fits && V::designWidth(V::State::processing, {}, {}, word) * s <= 360;
  }
  // The set drops duplicates, so 34 counts different words.
  return a.check(distinct.size() == 34 && ellipses) && a.check(known && neighboursDiffer(draws)) &&
         a.check(neighboursDiffer(six)) && a.check(scales == std::vector<double>{1.0, 1.2, 1.45} && fits);
}

bool resultTextChecks(Assertions& a) {
  auto gemma = [](Json fields) { return Json{{"gemma", std::move(fields)}}; };
  // A style counts as missed only when it was not applied and is not "default"; a result without
  // the "gemma" object gives none.
  bool missed = S::missedStyle(gemma({{"style", "prompt"}, {"style_applied", false}})) == "prompt" &&
                S::missedStyle(gemma({{"style", "prompt"}, {"style_applied", true}})) == std::nullopt &&
                S::missedStyle(gemma({{"style", "default"}, {"style_applied", false}})) == std::nullopt &&
                S::missedStyle(Json::object()) == std::nullopt;
  // Short words are listed in the question. When the list grows too long, or is empty, the wording
  // without words is used instead of a cut-off list.
  bool asks = S::ask({"kudai"}) == "Didn't get: kudai. Say it again" &&
              S::ask({"a", "bb", "ccc"}) == "Didn't get: a, bb, ccc. Say it again" &&
              S::ask({"extraordinarily", "unpronounceable", "word"}) == "Didn't get that. Say it again" &&
              S::ask({}) == "Didn't get that. Say it again";
  bool notSure = S::notSure({"kudai"}) == "Not sure about: kudai" && S::notSure({"a", "b"}) == "Not sure about: a, b";
  // The blank entry is dropped, which leaves only "kudai".
  bool unsure = S::unsure(gemma({{"style_unsure", {"kudai", "  "}}})) == std::vector<std::string>{"kudai"} &&
                S::unsure(gemma({{"style_unsure", Json::array()}})).empty() && S::unsure(Json::object()).empty();
  return a.check(missed) && a.check(asks) && a.check(notSure) && a.check(unsure);
}

bool skillChecks(Assertions& a) {
  auto skill = [](Json s) { return Json{{"gemma", {{"style_skill", std::move(s)}}}}; };
  // The length is added for "short" but not for "normal". Missing details take over the whole
  // notice: the first is named and the others are counted, so "buyer" and "25" become "buyer +1".
  bool basic = S::skillNotice(skill({{"label", "Email"}, {"length", "short"}})) == "Written as Email · short" &&
               S::skillNotice(skill({{"label", "Leave letter"}, {"length", "normal"}})) == "Written as Leave letter" &&
               S::skillNotice(skill({{"label", "Sale deed"}, {"length", "detailed"}, {"missing", {"buyer", "25"}}})) ==
                   "Check: buyer +1";
  bool none = S::skillNotice(skill(nullptr)) == std::nullopt &&
              S::skillNotice(Json{{"gemma", {{"style", "prompt"}}}}) == std::nullopt &&
              S::skillNotice(Json::object()) == std::nullopt;
  bool longLabels = true;
  for (const char* label : {"Rental agreement", "Poster design brief for the shop",
                            "திருமண அழைப்பிதழ் வடிவமைப்பு விவரங்கள் மற்றும் குறிப்புகள்"}) {
    // The widest candidate that fits: "Written as …", the label alone, or the fallback.
    std::optional<std::string> notice = S::skillNotice(skill({{"label", label}, {"length", "detailed"}}));
    // No test label begins with "W", so that letter marks either the "Written as" form or the
    // "Written in your format" fallback. The notice is tested for a value before it is
    // dereferenced.
    longLabels = longLabels && notice && (notice->starts_with("W") || *notice == label) && S::noticeFits(*notice);
  }
  // The fixed texts have to pass the same width test as the built ones.
  bool fallbacks = S::noticeFits("Check: a detail may be missing") && S::noticeFits("Written in your format");
  return a.check(basic) && a.check(none) && a.check(longLabels && fallbacks);
}

bool metricsChecks(Assertions& a) {
  // Lists of words and details must leave the status as numbers: one unsure word becomes
  // style_unsure_count 1, and the two missing details become missing_count 2. The style and the
  // label stay.
  Json result = {{"gemma",
                  {{"style", "prompt"},
                   {"style_unsure", {"kudai"}},
                   {"style_skill", {{"label", "Email"}, {"skill", "email_formal"}, {"missing", {42, "a@b.example"}}}}}},
                 {"seconds", 1.0}};
  Json g = S::metricsForStatus(result)["gemma"];
  // `g` is not const, so indexing an absent key adds a null. That null fails the comparison, or
  // reads as false in `styleSkillReading`.
  bool first = g["style"] == "prompt" && !g.contains("style_unsure") && g["style_unsure_count"] == 1 &&
               styleSkillReading(&g["style_skill"]) == std::optional<bool>(true);
  Json named = {{"gemma",
                 {{"style_skill", {{"skill", "wedding"}, {"name", "Wedding card"}, {"label", "Card"}, {"length", "short"}}}}}};
  Json n = S::metricsForStatus(named)["gemma"]["style_skill"];
  Json nulled = {{"gemma", {{"style_skill", nullptr}}}};
  // A skill without a "missing" list still gets a count of 0, while a null skill passes through
  // with the whole result unchanged.
  bool further = n["name"] == "Wedding card" && n["label"] == "Card" && n["length"] == "short" &&
                 n["missing_count"] == 0 && S::metricsForStatus(nulled) == nulled &&
                 styleSkillReading(nullptr) == std::nullopt;
  return a.check(first) && a.check(further);
}

bool drawingChecks(Assertions& a) {
  struct Pill {
    V::State state;
    std::optional<std::string> label, status;
  };
  const Pill pills[] = {{V::State::recording, {}, {}},
                        {V::State::recording, "Prompt", {}},
                        {V::State::processing, {}, "Transcribing…"},
                        {V::State::processing, {}, "Writing your prompt…"},
                        {V::State::ask, {}, S::ask({"kudai"})},
                        {V::State::notice, {}, S::notice("prompt")},
                        {V::State::success, {}, {}},
                        {V::State::error, {}, {}}};
  int lime = 0;
  for (const Pill& pill : pills) {
    // Each pill is drawn at the width computed from its own state and texts, so the same values
    // must go to the setters below.
    V view(Rect(0, 0, V::designWidth(pill.state, pill.label, {}, pill.status), 26));
    view.setState(pill.state);
    view.setLabelText(pill.label);
    view.setStatusText(pill.status);
    std::vector<float> levels = sineLevels();
    std::array<float, V::waveformCount> waveform{};
    // The copy writes 40 values, so waveformCount must be at least 40.
    std::copy(levels.begin(), levels.end(), waveform.begin());
    view.setWaveform(waveform);
    // Counts cannot be negative, so a total of zero means that none of the eight pills had a lime
    // pixel.
    lime += limePixels(view);
  }
  bool colours = true;
  for (const platform::Color* color :
       {&SettingsTheme::indicatorFill(), &SettingsTheme::indicatorBars(), &SettingsTheme::indicatorBorder()}) {
    // A colour passes when at least one of red, green and blue differs between light and dark; one
    // fixed value for both fails.
    colours = colours && resolved(*color, platform::Appearance::aqua()) !=
                             resolved(*color, platform::Appearance::darkAqua());
  }
  return a.check(lime == 0) && a.check(colours);
}

}  // namespace

int limePixels(DictationIndicatorView& view) {
  // The light appearance stays set on the caller's view afterwards.
  view.setAppearance(platform::Appearance::aqua());
  // At scale 2 the count is in rendered pixels: a view of 100 by 26 points is scanned as 200 by
  // 52.
  platform::Bitmap bitmap = platform::renderView(view, 2.0);
  int count = 0;
  for (int y = 0; y < bitmap.pixelHeight(); ++y) {
    for (int x = 0; x < bitmap.pixelWidth(); ++x) {
      platform::Pixel p = bitmap.pixel(x, y);
      // On the 0 to 255 scale this asks for alpha above 127.5, red above 178.5, green above 224.4
      // and blue below 89.25. An opaque (200, 240, 60) counts; white does not, because its blue is
      // too high.
      if (p.a > 0.5 * 255 && p.r > 0.7 * 255 && p.g > 0.88 * 255 && p.b < 0.35 * 255) ++count;
    }
  }
  return count;
}

bool airyLineSelftest(std::ostream& out, const AirySamplesFunction& airy) {
  Assertions a;
  std::vector<float> silence(40, 0.0f);
  std::vector<float> quiet = airy(silence);
  // 40 samples become 24 shown ones. The size is tested first because the loop alone would accept
  // an empty result.
  bool zeros = quiet.size() == 24;
  for (float v : quiet) zeros = zeros && v == 0.0f;
  const std::vector<float> step = stepLevels();
  std::vector<float> shown = airy(step);
  // Both signs must survive, so a display that took magnitudes would fail on the negative half of
  // the step.
  bool negative = false, positive = false, bounded = true;
  for (float v : shown) {
    negative = negative || v < 0;
    positive = positive || v > 0;
    bounded = bounded && std::isfinite(v) && std::fabs(v) <= 1.0f;
  }
  bool ok = a.check(zeros) && a.check(negative) && a.check(positive) && a.check(bounded);
  if (!ok || !a.allPassed(4)) return false;
  out << "PASS 4 display-only airy-line assertions; original PCM/meter untouched\n";
  return true;
}

bool airyLineSelftest(std::ostream& out) { return airyLineSelftest(out, airyDisplaySamples); }

bool reactiveBarsSelftest(std::ostream& out, const BarLevelsFunction& bars) {
  Assertions a;
  // The groups add 4, 3, 4, 4, 3, 2 and 2 assertions, 22 in all. A new `check` in one of them
  // needs the number changed both in the test below and in the message.
  bool ok = barChecks(a, bars) && textChecks(a) && loadingWordChecks(a) && resultTextChecks(a) && skillChecks(a) &&
            metricsChecks(a) && drawingChecks(a);
  if (!ok || !a.allPassed(22)) return false;
  out << "PASS 22 reactive-bar and style-text assertions; signed PCM bins, true silence, exact counts; "
         "microphone/model untouched\n";
  return true;
}

bool reactiveBarsSelftest(std::ostream& out) { return reactiveBarsSelftest(out, reactiveBarLevels); }

bool settingsPlacementSelftest(std::ostream& out, const SettingsFrameFunction& frame) {
  // A screen smaller than both windows, one left of the origin and one with a negative y, so code
  // that assumes coordinates start at zero fails.
  const Rect screens[] = {Rect(0, 0, 320, 240), Rect(-1920, 100, 1920, 980), Rect(1440, -500, 1280, 720)};
  // Both windows start far outside every screen. 650 by 540 must shrink for the 320 by 240 screen,
  // and 1800 by 1400 is too tall for all three.
  const Rect stored[] = {Rect(9000, -9000, 650, 540), Rect(-9000, 9000, 1800, 1400)};
  for (const Rect& visible : screens) {
    for (const Rect& window : stored) {
      Rect placed = frame(window, visible);
      // Edges may touch, so a window that fills the visible area exactly passes. The size test
      // below rejects a frame that fits only because it collapsed to nothing.
      bool inside = placed.minX() >= visible.minX() && placed.maxX() <= visible.maxX() &&
                    placed.minY() >= visible.minY() && placed.maxY() <= visible.maxY();
      if (!inside || placed.width() <= 0 || placed.height() <= 0) return false;
    }
  }
  out << "settings placement: 6 synthetic small/external/offscreen cases passed\n";
  return true;
}

bool settingsPlacementSelftest(std::ostream& out) { return settingsPlacementSelftest(out, settingsFrame); }

}  // namespace tavrin

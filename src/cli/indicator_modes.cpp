/*
 * Renders the dictation indicator to picture files without a microphone and offers these modes,
 * with the display self-tests, as dispatch rows. Each render mode prepares its folder, paints
 * through paintPNG() and returns 0, or 1 at the first folder or file that fails; files written
 * before that stay. The pill and indicator snapshots draw fixed states, while the airy line render
 * feeds generated samples through the real input meter and draws the result in two styles side by
 * side. No clock or random source feeds the generated samples, so runs can be compared.
 */
#include "cli/indicator_modes.h"

#include <cmath>
#include <fstream>
#include <iostream>

#include "capture/input_envelope.h"
#include "indicator/indicator_painters.h"
#include "indicator/level_shapes.h"
#include "indicator/style_indicator_text.h"
#include "platform/json.h"
#include "platform/ui/png.h"
#include "platform/ui/render.h"
#include "platform/ui/text_layout.h"
#include "selftest/indicator_display_selftests.h"
#include "selftest/liquid_line_selftest.h"

namespace tavrin::cli {

namespace fs = std::filesystem;
using platform::Appearance;
using platform::Bitmap;
using platform::Color;
using platform::GraphicsContext;
using platform::Rect;
using V = DictationIndicatorView;

namespace {

// The folder made absolute and created; nothing when it cannot be.
std::optional<fs::path> prepareFolder(const fs::path& folder) {
  // The error_code overloads report a bad path as a value instead of throwing, which lets the
  // modes answer with exit status 1.
  std::error_code error;
  fs::path absolute = fs::absolute(folder, error);
  if (error) return std::nullopt;
  fs::create_directories(absolute, error);
  // create_directories() returns false for a folder that already exists, so its result is no test
  // of success; asking whether a directory is there now is, and it also turns away a path that
  // names a plain file.
  if (error || !fs::is_directory(absolute)) return std::nullopt;
  return absolute;
}

// A canvas of `points` at `pixelsPerPoint`, painted in `appearance` with y up.
template <class Paint>
bool paintPNG(const fs::path& file, platform::Size points, double pixelsPerPoint, const Appearance& appearance,
              Paint paint) {
  // The bitmap is sized in whole pixels, rounded to the nearest: 164 by 54 points at 2 pixels per
  // point gives 328 by 108.
  Bitmap bitmap(static_cast<int>(std::lround(points.width * pixelsPerPoint)),
                static_cast<int>(std::lround(points.height * pixelsPerPoint)), pixelsPerPoint);
  {
    // The inner block ends the context and then the appearance scope before the bitmap is written,
    // so drawing is over and the appearance does not leak into later work.
    platform::AppearanceScope scope(appearance);
    GraphicsContext context(bitmap, appearance);
    context.useUnflippedCoordinates();
    paint(context);
  }
  return platform::writePNG(bitmap, file.string());
}

// The number of rows sets the height of the sheet in indicatorSnapshot(), so a new state needs
// only a new entry. The plain and timer recording rows differ here in their title alone.
std::vector<IndicatorRow> sheetRows() {
  return {{"Recording", V::State::recording, {}, {}},
          {"Recording · Prompt", V::State::recording, "Prompt", {}},
          {"Recording · timer", V::State::recording, {}, {}},
          {"Transcribing", V::State::processing, {}, "Transcribing…"},
          {"Loading word", V::State::processing, {}, "Tongue-twisting…"},
          {"Writing a prompt", V::State::processing, {}, "Writing your prompt…"},
          {"Ask", V::State::ask, {}, StyleIndicatorText::ask({"kudai"})},
          {"Notice", V::State::notice, {}, StyleIndicatorText::notice("prompt")},
          {"Done", V::State::success, {}, {}}};
}

// The seeded generator of the synthetic fixture: 32-bit LCG from 3491.
std::vector<float> syntheticSamples() {
  std::vector<float> samples;
  samples.reserve(7680);
  // The state must stay an unsigned 32-bit value: its wrap-around is defined and is the
  // generator's modulus, which makes the sequence the same on every platform.
  std::uint32_t state = 3491;
  for (int i = 0; i < 7680; ++i) {
    state = state * 1664525u + 1013904223u;
    // Uses the high 16 bits, as the low bits of such a generator repeat quickly, and maps 0..65535
    // to -1 up to just under 1. The first state is 2529793702, its high half 38601, so the noise
    // is 5833/32768, about 0.178, and the first sample about 0.014.
    float noise = (static_cast<float>(state >> 16) - 32768.0f) / 32768.0f;
    // Four stretches of 1800, 1900, 1400 and 2580 samples run quiet, loud, soft and medium, so the
    // meter sees both rises and falls in level.
    float amplitude = i < 1800 ? 0.08f : i < 3700 ? 0.65f : i < 5100 ? 0.18f : 0.40f;
    samples.push_back(noise * amplitude);
  }
  return samples;
}

void drawBeforeColumn(GraphicsContext& context, const Rect& rect, const std::vector<float>& waveform) {
  context.fill(platform::Path::roundedRect(rect, 15), Color::srgb(1, 1, 1, 0.035 * 0.97));
  // Larger pills get wider margins. A 200 by 60 rectangle loses 22 on each side and 18 above and
  // below, leaving 156 by 24 for the line; a 100 by 30 one loses 14 and 5, leaving 72 by 20.
  double side = rect.width() > 150 ? 22 : 14;
  double vertical = rect.height() > 40 ? 18 : 5;
  Rect inner(rect.minX() + side, rect.minY() + vertical, rect.width() - 2 * side, rect.height() - 2 * vertical);
  platform::Path line = liquidLinePath(waveform, inner);
  // The wide, faint stroke goes down first as a glow, and the thin, nearly opaque one over it; in
  // the other order the glow would tint the line.
  context.stroke(line, Color::srgb(0.36, 0.96, 0.56, 0.07), 3.8);
  context.stroke(line, Color::srgb(0.6, 1.0, 0.79, 0.97), 1.25);
}

void drawAfterColumn(GraphicsContext& context, const Rect& rect, IndicatorSize size,
                     const std::array<float, V::waveformCount>& waveform) {
  // Draws the real indicator view instead of a copy of its look. The view is laid out at the
  // origin and the context moved to the column's corner; save and restore keep that shift from
  // adding up over the rows.
  V view(Rect(0, 0, rect.width(), rect.height()));
  view.setAppearance(context.appearance());
  view.setWaveform(waveform);
  view.setScale(scale(size));
  context.save();
  context.translate(rect.minX(), rect.minY());
  platform::drawViewHierarchy(view, context);
  context.restore();
}

std::optional<int> folderRow(const Arguments& arguments, std::size_t index, const char* usage,
                             int (*mode)(const fs::path&, std::ostream&)) {
  // A missing folder prints the usage and gives 2, which ends the dispatch, so no later row and no
  // application start follows. Status 1 is left for a render that failed.
  if (index + 1 >= arguments.size()) {
    std::cout << usage << "\n";
    return 2;
  }
  return mode(arguments[index + 1], std::cout);
}

}  // namespace

int IndicatorModes::resultPillSnapshot(const fs::path& folder, std::ostream& out) {
  std::optional<fs::path> dir = prepareFolder(folder);
  if (!dir) return 1;
  for (V::ResultKind kind : {V::ResultKind::unsure, V::ResultKind::failed}) {
    // The kind's raw value goes into the file name, so each kind has its own file and a second run
    // into the same folder writes to the same names.
    fs::path file = *dir / ("pill-result-" + std::string(rawValue(kind)) + ".png");
    platform::Size canvas{164, 54};
    if (!paintPNG(file, canvas, 2.0, Appearance::darkAqua(), [&](GraphicsContext& context) {
          drawResultPill(context, canvas, V::resultWidth, IndicatorSize::compact, kind);
        })) {
      return 1;
    }
  }
  out << "wrote result pills to " << dir->string() << "\n";
  return 0;
}

int IndicatorModes::indicatorSnapshot(const fs::path& folder, std::ostream& out) {
  std::optional<fs::path> dir = prepareFolder(folder);
  if (!dir) return 1;
  const std::vector<IndicatorRow> rows = sheetRows();
  for (const char* appearanceName : {"light", "dark"}) {
    Appearance appearance = std::string_view(appearanceName) == "light" ? Appearance::aqua() : Appearance::darkAqua();
    for (IndicatorSize size : {IndicatorSize::compact, IndicatorSize::expanded}) {
      // Each row is the scaled pill height plus 22 points of space. At a scale of 1 that is 48
      // points, and nine rows with the 24 of margin make a sheet of 560 by 456 points, or 1120 by
      // 912 pixels.
      double rowHeight = std::round(26 * scale(size)) + 22;
      platform::Size canvas{560, static_cast<double>(rows.size()) * rowHeight + 24};
      // The two appearances and two sizes give four files: light-small, light-large, dark-small
      // and dark-large.
      std::string name = std::string(appearanceName) + (size == IndicatorSize::compact ? "-small" : "-large");
      if (!paintPNG(*dir / (name + ".png"), canvas, 2.0, appearance, [&](GraphicsContext& context) {
            drawIndicatorSheet(context, appearanceName, canvas, rows, size, rowHeight);
          })) {
        return 1;
      }
    }
  }
  out << "wrote snapshots to " << dir->string() << "\n";
  return 0;
}

int IndicatorModes::airyLineRender(const fs::path& folder, std::ostream& out) {
  std::optional<fs::path> dir = prepareFolder(folder);
  if (!dir) return 1;
  const std::vector<float> samples = syntheticSamples();
  InputEnvelope meter;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    float s = samples[i];
    // The time passed in is computed from the sample's index, not read from a clock: it starts at
    // 1.0 and advances 1/48000 per sample, ending near 1.16, so the meter sees the same input on
    // every run.
    meter.appendFrame(double(s) * double(s), std::fabs(s), 1, 48000, 1.0 + double(i) / 48000.0, s);
  }
  // A vector copy for the line and JSON helpers; the view takes the meter's own array. Both
  // columns thus show the same values and differ only in how they are drawn.
  std::vector<float> waveform(meter.waveform.begin(), meter.waveform.end());
  platform::Json fixture = {{"source", "Synthetic deterministic signed PCM; not microphone audio"},
                            {"sampleRate", 48000},
                            {"samples", samples},
                            {"meterWaveform", waveform},
                            {"displayAnchors", airyDisplaySamples(waveform)}};
  {
    // Truncating replaces the fixture of an earlier run, and the block closes the file before the
    // picture is painted.
    std::ofstream file(*dir / "synthetic-pcm-fixture.json", std::ios::binary | std::ios::trunc);
    file << platform::dumpJson(fixture, platform::kJsonCompactSorted);
    if (!file.good()) return 1;
  }
  const platform::Size canvas{660, 330};
  bool written = paintPNG(*dir / "synthetic-pcm-before-after.png", canvas, 1.0, Appearance::darkAqua(),
                          [&](GraphicsContext& context) {
    context.fillRect(Rect(0, 0, canvas.width, canvas.height), Color::srgb(0.12, 0.12, 0.12));
    platform::Font font = platform::Font::system(13);
    platform::TextLayout("Synthetic signed PCM fixture · identical meter input", font, Color::white())
        .draw(context, platform::Point{20, 303});
    platform::TextLayout("Before · dense / 1.25pt", font, Color::white()).draw(context, platform::Point{20, 274});
    platform::TextLayout("After · reactive / 1.3pt", font, Color::white()).draw(context, platform::Point{340, 274});
    int index = 0;
    for (IndicatorSize size : kAllIndicatorSizes) {
      platform::Size pill = dimensions(size);
      // With y up, each size sits 88 points below the one before: the first three at 220, 132 and
      // 44. The index is raised here, once per pass, and both columns share the resulting y.
      double y = 220 - 88.0 * index++;
      drawBeforeColumn(context, Rect(20, y, pill.width, pill.height), waveform);
      drawAfterColumn(context, Rect(340, y, pill.width, pill.height), size, meter.waveform);
    }
  });
  if (!written) return 1;
  out << "Saved synthetic PCM fixture and three-size before/after PNG; no microphone/model opened\n";
  return 0;
}

// The render row stands first but declines without a folder, so `--airy-line-selftest
// --airy-line-render` still reaches the self-test, while a render flag with an argument after it
// wins over every self-test below.
std::vector<DispatchRow> IndicatorModes::displayRows() {
  return {
      {{"--airy-line-render"}, MatchKind::position,
       [](const Arguments& arguments, std::size_t index) -> std::optional<int> {
         // Without a folder the flag is ignored and dispatch goes on.
         if (index + 1 >= arguments.size()) return std::nullopt;
         return airyLineRender(arguments[index + 1], std::cout);
       }},
      {{"--airy-line-selftest"}, MatchKind::contains, selftestRow([] { return airyLineSelftest(std::cout); })},
      {{"--reactive-bars-selftest"}, MatchKind::contains,
       selftestRow([] { return reactiveBarsSelftest(std::cout); })},
      {{"--settings-placement-selftest"}, MatchKind::contains,
       selftestRow([] { return settingsPlacementSelftest(std::cout); })},
      {{"--liquid-line-selftest"}, MatchKind::contains, selftestRow([] { return liquidLineSelftest(std::cout); })},
  };
}

// lateRows() picks these rows by index, the pill at 0 and the indicator at 1, so a new row belongs
// at the end and needs its own place there.
std::vector<DispatchRow> IndicatorModes::snapshotRows() {
  return {
      {{"--result-pill-snapshot"}, MatchKind::position,
       [](const Arguments& arguments, std::size_t index) {
         return folderRow(arguments, index, "usage: --result-pill-snapshot <dir>", resultPillSnapshot);
       }},
      {{"--indicator-snapshot"}, MatchKind::position,
       [](const Arguments& arguments, std::size_t index) {
         return folderRow(arguments, index, "usage: --indicator-snapshot <dir>", indicatorSnapshot);
       }},
  };
}

}  // namespace tavrin::cli

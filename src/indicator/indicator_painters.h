// Indicator painters: draw the result pill and a sheet of indicator rows
// onto a canvas for the snapshot modes. They paint in the context's current
// appearance and unflipped coordinates (origin at the canvas's bottom-left).
// Main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "indicator/dictation_indicator_view.h"
#include "indicator/indicator_size.h"
#include "platform/ui/graphics.h"

namespace tavrin {

struct IndicatorRow {
  std::string name;
  DictationIndicatorView::State state;
  std::optional<std::string> label;
  std::optional<std::string> status;
};

// The fixed waveform the sheet draws: 0.85 × sin(0.55k) × |cos(0.13k)|.
std::array<float, DictationIndicatorView::waveformCount> sheetWaveform();

void drawResultPill(platform::GraphicsContext& context, platform::Size canvas, double pillWidth, IndicatorSize size,
                    DictationIndicatorView::ResultKind kind);

void drawIndicatorSheet(platform::GraphicsContext& context, std::string_view appearanceName, platform::Size canvas,
                        const std::vector<IndicatorRow>& rows, IndicatorSize size, double rowHeight);

}  // namespace tavrin

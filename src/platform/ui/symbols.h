// The table of named symbol drawings behind Image::symbol: our own vector
// drawings, in black, for the symbol names the application shows. Each
// drawing declares its box relative to the point size and draws itself into
// a rectangle (y down) with a line width that follows the weight.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/geometry.h"

namespace tavrin::platform {

class GraphicsContext;

struct SymbolDrawing {
  const char* name;
  double width;   // box width, in point sizes
  double height;  // box height, in point sizes
  void (*draw)(GraphicsContext& context, const Rect& rect, double lineWidth);
};

const SymbolDrawing* findSymbol(const std::string& name);
std::vector<std::string> allSymbolNames();
Size symbolSize(const SymbolDrawing& symbol, double pointSize);
double symbolLineWidth(double pointSize, FontWeight weight);

}  // namespace tavrin::platform

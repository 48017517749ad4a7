// Pinned fonts: the process loads its own fontconfig setup ("fonts.conf",
// naming only the Inter, DejaVu and Lohit Tamil folders, with fixed
// antialiasing and no hinting) instead of the machine's, so text metrics are
// the same everywhere. The file is looked for in <executable dir>/Resources,
// then $TAVRIN_SOURCE_DIR/resources, then $TAVRIN_BUILD_DIR/Resources; when
// none is readable a built-in copy is used. Loaded once, on first use.
// The build makes the font cache for this setup into Resources/tavrin-fontconfig
// (beside the file), read before scanning, so a fresh home needs no scan.
// Pango objects are shared and for the main (drawing) thread.
#pragma once

#include <pango/pango.h>

#include <string>

namespace tavrin::platform {

// Loads the pinned setup if not done yet; true when the fonts were found.
bool loadPinnedFonts();
// The file the setup came from; empty when the built-in copy was used.
std::string pinnedFontConfigFile();
// The font map and a measuring context (72 dpi: one point is one unit,
// hint metrics off, unrounded glyph positions).
PangoFontMap* pinnedFontMap();
PangoContext* pinnedPangoContext();

}  // namespace tavrin::platform

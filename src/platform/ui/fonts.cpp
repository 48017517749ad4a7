#include "platform/ui/fonts.h"
#include "platform/environment.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;

// Same content as resources/fonts.conf, for a build that lost the file.
constexpr const char* kBuiltInConfig = R"(<?xml version="1.0"?>
<fontconfig>
  <dir>/usr/share/fonts/opentype/inter</dir>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <dir>/usr/share/fonts/truetype/lohit-tamil</dir>
  <cachedir prefix="xdg">tavrin-fontconfig</cachedir>
  <selectfont><rejectfont>
    <glob>/usr/share/fonts/opentype/inter/InterDisplay-*</glob>
    <glob>/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf</glob>
  </rejectfont></selectfont>
  <alias binding="strong"><family>sans-serif</family>
    <prefer><family>Inter</family><family>DejaVu Sans</family><family>Lohit Tamil</family></prefer></alias>
  <alias binding="strong"><family>system-ui</family>
    <prefer><family>Inter</family><family>DejaVu Sans</family><family>Lohit Tamil</family></prefer></alias>
  <alias binding="strong"><family>Inter</family>
    <default><family>DejaVu Sans</family><family>Lohit Tamil</family></default></alias>
  <alias binding="strong"><family>monospace</family>
    <prefer><family>DejaVu Sans Mono</family><family>Lohit Tamil</family></prefer></alias>
  <alias binding="strong"><family>DejaVu Sans Mono</family>
    <default><family>DejaVu Sans</family><family>Lohit Tamil</family></default></alias>
  <match target="font">
    <edit name="antialias" mode="assign"><bool>true</bool></edit>
    <edit name="hinting" mode="assign"><bool>false</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintnone</const></edit>
    <edit name="autohint" mode="assign"><bool>false</bool></edit>
    <edit name="rgba" mode="assign"><const>none</const></edit>
    <edit name="lcdfilter" mode="assign"><const>lcdnone</const></edit>
    <edit name="embeddedbitmap" mode="assign"><bool>false</bool></edit>
  </match>
</fontconfig>
)";

struct PinnedFonts {
  std::string file;
  bool found = false;
  PangoFontMap* map = nullptr;
  PangoContext* context = nullptr;
};

fs::path executableDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

std::vector<fs::path> candidateFiles() {
  std::vector<fs::path> out;
  fs::path exeDir = executableDir();
  if (!exeDir.empty()) out.push_back(exeDir / "Resources" / "fonts.conf");
  // A build's or a checkout's own setup, for programs run from the build tree.
  if (const auto source = environmentValue("TAVRIN_SOURCE_DIR"); source && !source->empty()) {
    out.push_back(fs::path(*source) / "resources" / "fonts.conf");
  }
  if (const auto build = environmentValue("TAVRIN_BUILD_DIR"); build && !build->empty()) {
    out.push_back(fs::path(*build) / "Resources" / "fonts.conf");
  }
  return out;
}

// The build lays a font cache made with this setup beside the file, in
// "tavrin-fontconfig". Listed after the setup's own (per-user, writable)
// cache folder, it is only read: a fresh home starts as fast as a warm one,
// and a stale copy is simply passed over for a scan.
void addBuiltCacheFolders(FcConfig* config, const fs::path& configFile) {
  std::vector<fs::path> folders = {configFile.parent_path() / "tavrin-fontconfig"};
  if (const auto build = environmentValue("TAVRIN_BUILD_DIR"); build && !build->empty()) {
    folders.push_back(fs::path(*build) / "Resources" / "tavrin-fontconfig");
  }
  std::error_code ec;
  for (const fs::path& folder : folders) {
    if (!fs::is_directory(folder, ec)) continue;
    // Fontconfig takes no folder outside a setup: the path goes in as XML text.
    std::string escaped;
    for (char c : folder.string()) {
      if (c == '&') escaped += "&amp;";
      else if (c == '<') escaped += "&lt;";
      else if (c == '>') escaped += "&gt;";
      else escaped += c;
    }
    const std::string xml = "<?xml version=\"1.0\"?><fontconfig><cachedir>" + escaped + "</cachedir></fontconfig>";
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml.c_str()), FcFalse);
  }
}

FcConfig* loadConfig(std::string& usedFile) {
  for (const fs::path& candidate : candidateFiles()) {
    if (access(candidate.c_str(), R_OK) != 0) continue;
    FcConfig* config = FcConfigCreate();
    if (FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(candidate.c_str()), FcTrue)) {
      usedFile = candidate.string();
      addBuiltCacheFolders(config, candidate);
      return config;
    }
    FcConfigDestroy(config);
  }
  FcConfig* config = FcConfigCreate();
  FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kBuiltInConfig), FcTrue);
  return config;
}

bool hasFamily(FcConfig* config, const char* family) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  bool found = set && set->nfont > 0;
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

PinnedFonts& pinned() {
  static PinnedFonts fonts;
  static std::once_flag once;
  std::call_once(once, [] {
    FcConfig* config = loadConfig(fonts.file);
    FcConfigBuildFonts(config);
    fonts.found = hasFamily(config, "Inter") && hasFamily(config, "DejaVu Sans Mono");
    // The font map picks up the current configuration when it is made.
    FcConfigSetCurrent(config);
    FcConfigDestroy(config);  // the current-config slot keeps its own reference
    fonts.map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(fonts.map), 72.0);
    fonts.context = pango_font_map_create_context(fonts.map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    pango_cairo_context_set_font_options(fonts.context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(fonts.context, 72.0);
    pango_context_set_round_glyph_positions(fonts.context, FALSE);
    pango_context_set_base_dir(fonts.context, PANGO_DIRECTION_LTR);
    PangoLanguage* language = pango_language_from_string("en-us");
    pango_context_set_language(fonts.context, language);
  });
  return fonts;
}

}  // namespace

bool loadPinnedFonts() { return pinned().found; }

// GCC names AddressSanitizer builds with a macro, clang 14 only through __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRIN_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TAVRIN_ADDRESS_SANITIZER)
// Fontconfig keeps its process-lifetime font caches through encoded offsets
// the leak checker cannot follow; those blocks are not leaks.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// The list of suppressions used would follow a self-test's own output, which
// its checks read to the end.
extern "C" const char* __lsan_default_options();
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
std::string pinnedFontConfigFile() { return pinned().file; }
PangoFontMap* pinnedFontMap() { return pinned().map; }
PangoContext* pinnedPangoContext() { return pinned().context; }

}  // namespace tavrin::platform

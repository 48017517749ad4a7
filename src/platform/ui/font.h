// Font: a family, a size in points and a weight. The system font is Inter,
// the monospaced font DejaVu Sans Mono (both pinned, see fonts.h). Metrics
// are in points and the same on every machine.
#pragma once

#include <pango/pango.h>

#include <string>

namespace tavrin::platform {

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

class Font {
 public:
  static constexpr const char* kSystemFamily = "Inter";
  static constexpr const char* kMonospacedFamily = "DejaVu Sans Mono";

  Font() : Font(kSystemFamily, 13, FontWeight::regular) {}
  Font(std::string family, double size, FontWeight weight = FontWeight::regular, bool italic = false);

  static Font system(double size, FontWeight weight = FontWeight::regular) { return Font(kSystemFamily, size, weight); }
  static Font boldSystem(double size) { return system(size, FontWeight::bold); }
  static Font monospaced(double size, FontWeight weight = FontWeight::regular) {
    return Font(kMonospacedFamily, size, weight);
  }
  // The system font with tabular (equal-width) digits, for timers.
  static Font monospacedDigitSystem(double size, FontWeight weight = FontWeight::regular) {
    return system(size, weight).withMonospacedDigits(true);
  }
  // The default size of controls' text.
  static constexpr double kSystemSize = 13;

  const std::string& family() const { return family_; }
  double size() const { return size_; }
  FontWeight weight() const { return weight_; }
  bool italic() const { return italic_; }
  Font withSize(double size) const {
    return Font(family_, size, weight_, italic_).withMonospacedDigits(monoDigits_);
  }
  Font withWeight(FontWeight weight) const {
    return Font(family_, size_, weight, italic_).withMonospacedDigits(monoDigits_);
  }
  bool monospacedDigits() const { return monoDigits_; }
  Font withMonospacedDigits(bool on) const {
    Font f = *this;
    f.monoDigits_ = on;
    return f;
  }

  double ascender() const;   // above the baseline, positive
  double descender() const;  // below the baseline, positive
  double lineHeight() const; // ascender + descender
  double capHeight() const;

  // A new description the caller frees (pango_font_description_free).
  PangoFontDescription* makeDescription() const;

  friend bool operator==(const Font&, const Font&) = default;

 private:
  std::string family_;
  double size_ = 13;
  FontWeight weight_ = FontWeight::regular;
  bool italic_ = false;
  bool monoDigits_ = false;
};

PangoWeight pangoWeight(FontWeight weight);

}  // namespace tavrin::platform

// Color: a shared, immutable colour object. Either a fixed sRGB colour with
// alpha (components 0...1, not premultiplied) or a dynamic colour whose value
// is chosen per appearance at drawing time. Copies share one object, so
// `sameObject` tells whether two handles are the very same colour.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/appearance.h"

namespace tavrin::platform {

struct RGBA {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;
  friend bool operator==(const RGBA&, const RGBA&) = default;
};

class Color {
 public:
  using Provider = std::function<class Color(const Appearance&)>;

  // Clear (transparent black).
  Color();

  static Color srgb(double red, double green, double blue, double alpha = 1.0);
  // 0xRRGGBB, each byte / 255, with the given alpha.
  static Color hex(std::uint32_t rgb, double alpha = 1.0);
  static Color black();  // the one shared system black
  static Color white();  // the one shared system white
  static Color clear();
  // Resolves to `light` or `dark` by the appearance's best match among
  // darkAqua and aqua (light when there is no match).
  static Color dynamic(Color light, Color dark);
  // Resolves through `provider` every time it is drawn.
  static Color dynamic(Provider provider);

  bool isDynamic() const;
  // Same colour with alpha replaced (dynamic colours stay dynamic).
  Color withAlpha(double alpha) const;
  // The fixed colour this colour is in `appearance` (itself when fixed).
  Color resolvedFor(const Appearance& appearance) const;
  // Components in `appearance`, or in the current drawing appearance.
  RGBA components(const Appearance& appearance) const;
  RGBA components() const { return components(Appearance::current()); }
  double alpha(const Appearance& appearance) const { return components(appearance).alpha; }

  bool sameObject(const Color& other) const { return impl_ == other.impl_; }
  // Equal when the same object, or both fixed with equal components.
  friend bool operator==(const Color& a, const Color& b);

 private:
  struct Impl;
  explicit Color(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

}  // namespace tavrin::platform

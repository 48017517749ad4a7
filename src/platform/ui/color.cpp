/*
 * Builds colours as handles to a shared Impl that holds either fixed components or a provider
 * function. Reading components goes through resolvedFor, which runs providers until a fixed colour
 * comes out. An Impl is filled in before its handle exists and not changed later, so withAlpha
 * makes a new one.
 */
#include "platform/ui/color.h"

#include <algorithm>

namespace tavrin::platform {

struct Color::Impl {
  RGBA fixed;
  Provider provider;  // set for dynamic colours
};

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

// clear() builds its static from an Impl, not through this constructor, so the two do not recurse.
Color::Color() : impl_(clear().impl_) {}

Color Color::srgb(double red, double green, double blue, double alpha) {
  auto impl = std::make_shared<Impl>();
  impl->fixed = RGBA{clamp01(red), clamp01(green), clamp01(blue), clamp01(alpha)};
  return Color(std::move(impl));
}

Color Color::hex(std::uint32_t rgb, double alpha) {
  return srgb(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}

Color Color::black() {
  static const Color c = srgb(0, 0, 0, 1);
  return c;
}

Color Color::white() {
  static const Color c = srgb(1, 1, 1, 1);
  return c;
}

Color Color::clear() {
  static const Color c(std::make_shared<Impl>());
  return c;
}

Color Color::dynamic(Color light, Color dark) {
  return dynamic([light, dark](const Appearance& appearance) {
    auto match = appearance.bestMatch({Appearance::kDarkAqua, Appearance::kAqua});
    return match && *match == Appearance::kDarkAqua ? dark : light;
  });
}

Color Color::dynamic(Provider provider) {
  auto impl = std::make_shared<Impl>();
  impl->provider = std::move(provider);
  return Color(std::move(impl));
}

bool Color::isDynamic() const { return static_cast<bool>(impl_->provider); }

Color Color::withAlpha(double alpha) const {
  if (!isDynamic()) {
    const RGBA& c = impl_->fixed;
    return srgb(c.red, c.green, c.blue, alpha);
  }
  Color base = *this;
  // Alpha is replaced after resolving, when the colour is fixed, so the inner withAlpha takes the
  // branch above.
  return dynamic([base, alpha](const Appearance& a) { return base.resolvedFor(a).withAlpha(alpha); });
}

Color Color::resolvedFor(const Appearance& appearance) const {
  Color c = *this;
  // A provider may hand back another dynamic colour; a few rounds settle it.
  for (int depth = 0; depth < 8 && c.isDynamic(); ++depth) c = c.impl_->provider(appearance);
  // A chain still dynamic after eight rounds becomes clear, so components always gets an Impl
  // whose fixed value counts.
  return c.isDynamic() ? clear() : c;
}

RGBA Color::components(const Appearance& appearance) const { return resolvedFor(appearance).impl_->fixed; }

bool operator==(const Color& a, const Color& b) {
  if (a.impl_ == b.impl_) return true;
  // Providers cannot be compared, so separately made dynamic colours differ even if they resolve
  // alike.
  if (a.isDynamic() || b.isDynamic()) return false;
  return a.impl_->fixed == b.impl_->fixed;
}

}  // namespace tavrin::platform

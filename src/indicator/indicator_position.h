// IndicatorPosition: where the pill rests: at the top, at the bottom, or at a
// dragged place kept as fractions (0…1) of the screen's visible frame, the
// point being the pill's centre. Reading a stored text never fails: anything
// unreadable is `top`. A plain value, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

class IndicatorPosition {
 public:
  enum class Kind { custom, top, bottom };

  static constexpr const char* preferenceKey = "indicatorPosition";
  static constexpr double edgeMargin = 6;
  static constexpr double bottomMargin = 16;
  static constexpr double snapDistance = 28;
  static constexpr double dragThreshold = 4;
  static constexpr double lift = 1.03;

  static IndicatorPosition top() { return IndicatorPosition(Kind::top, 0, 0); }
  static IndicatorPosition bottom() { return IndicatorPosition(Kind::bottom, 0, 0); }
  // Fractions as given; `fromStored` is the reading that clamps.
  static IndicatorPosition custom(double x, double y) { return IndicatorPosition(Kind::custom, x, y); }
  static IndicatorPosition fromStored(const std::optional<std::string>& stored);

  Kind kind() const { return kind_; }
  double x() const { return x_; }
  double y() const { return y_; }
  // The preference text: "top", "bottom" or "custom:%.4f,%.4f".
  std::string stored() const;
  // The pop-up's value: "top", "bottom" or "custom".
  std::string_view choice() const;

  // A pointer movement long enough to lift the pill.
  static bool isDrag(double dx, double dy);

  friend bool operator==(const IndicatorPosition& a, const IndicatorPosition& b) {
    if (a.kind_ != b.kind_) return false;
    return a.kind_ != Kind::custom || (a.x_ == b.x_ && a.y_ == b.y_);
  }

 private:
  IndicatorPosition(Kind kind, double x, double y) : kind_(kind), x_(x), y_(y) {}
  Kind kind_;
  double x_;
  double y_;
};

}  // namespace tavrin

// Auto Layout constraints between views: firstItem.attribute relation
// multiplier * secondItem.attribute + constant, at a priority. Anchors make
// them. An active constraint takes part in the layout of every tree that
// holds both of its views; activation order is kept, so layout is
// deterministic. Vertical attributes mean the visual edges (top is the
// top on screen) whether or not a view is flipped; leading is left.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/layout_solver.h"
#include "platform/ui/ui_object.h"

namespace tavrin::platform {

class View;

enum class LayoutAttribute {
  notAnAttribute,
  left,
  right,
  top,
  bottom,
  leading,
  trailing,
  width,
  height,
  centerX,
  centerY,
  firstBaseline,
  lastBaseline,
};

namespace LayoutPriority {
inline constexpr double required = 1000;
inline constexpr double defaultHigh = 750;
inline constexpr double dragThatCanResizeWindow = 510;
inline constexpr double windowSizeStayPut = 500;
inline constexpr double dragThatCannotResizeWindow = 490;
inline constexpr double defaultLow = 250;
inline constexpr double fittingSizeCompression = 50;
}  // namespace LayoutPriority

enum class Orientation { horizontal, vertical };

class LayoutConstraint : public UIObject, public std::enable_shared_from_this<LayoutConstraint> {
 public:
  LayoutConstraint(View* firstItem, LayoutAttribute firstAttribute, Relation relation, View* secondItem,
                   LayoutAttribute secondAttribute, double multiplier, double constant);
  ~LayoutConstraint() override;

  static std::shared_ptr<LayoutConstraint> make(View* firstItem, LayoutAttribute firstAttribute, Relation relation,
                                                View* secondItem, LayoutAttribute secondAttribute,
                                                double multiplier = 1, double constant = 0);

  View* firstItem() const { return first_; }
  View* secondItem() const { return second_; }
  LayoutAttribute firstAttribute() const { return firstAttr_; }
  LayoutAttribute secondAttribute() const { return secondAttr_; }
  Relation relation() const { return relation_; }
  double multiplier() const { return multiplier_; }

  double constant() const { return constant_; }
  void setConstant(double c);
  double priority() const { return priority_; }
  // Priorities are clamped to 1...1000.
  void setPriority(double p);
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string id) { identifier_ = std::move(id); }

  bool isActive() const { return active_; }
  void setActive(bool active);
  // Order of activation; layout adds constraints in this order.
  std::uint64_t activationOrder() const { return order_; }

  static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

  // Called by a view that goes away: the constraint can no longer apply.
  void detachView(View* view);

 private:
  void markLayout();

  View* first_;
  View* second_;
  LayoutAttribute firstAttr_;
  LayoutAttribute secondAttr_;
  Relation relation_;
  double multiplier_;
  double constant_;
  double priority_ = LayoutPriority::required;
  std::string identifier_;
  bool active_ = false;
  std::uint64_t order_ = 0;
};

using ConstraintPtr = std::shared_ptr<LayoutConstraint>;

// A linear relation over view attributes that containers generate for
// themselves at each layout: sum(coefficient * attribute) + constant
// relation 0, at a priority.
struct LayoutTerm {
  View* view = nullptr;
  LayoutAttribute attribute = LayoutAttribute::notAnAttribute;
  double coefficient = 1;
};

struct LayoutEquation {
  std::vector<LayoutTerm> terms;
  double constant = 0;
  Relation relation = Relation::equal;
  double priority = 1000;
};

// One edge, centre, baseline or dimension of a view.
class LayoutAnchor {
 public:
  LayoutAnchor(View* view, LayoutAttribute attribute) : view_(view), attribute_(attribute) {}
  View* view() const { return view_; }
  LayoutAttribute attribute() const { return attribute_; }
  bool isDimension() const { return attribute_ == LayoutAttribute::width || attribute_ == LayoutAttribute::height; }

  ConstraintPtr constraintEqualTo(const LayoutAnchor& other, double constant = 0) const;
  ConstraintPtr constraintGreaterThanOrEqualTo(const LayoutAnchor& other, double constant = 0) const;
  ConstraintPtr constraintLessThanOrEqualTo(const LayoutAnchor& other, double constant = 0) const;
  // Dimensions: other * multiplier + constant, or a constant alone.
  ConstraintPtr constraintEqualTo(const LayoutAnchor& other, double multiplier, double constant) const;
  ConstraintPtr constraintGreaterThanOrEqualTo(const LayoutAnchor& other, double multiplier, double constant) const;
  ConstraintPtr constraintLessThanOrEqualTo(const LayoutAnchor& other, double multiplier, double constant) const;
  ConstraintPtr constraintEqualToConstant(double constant) const;
  ConstraintPtr constraintGreaterThanOrEqualToConstant(double constant) const;
  ConstraintPtr constraintLessThanOrEqualToConstant(double constant) const;

 private:
  ConstraintPtr make(Relation r, const LayoutAnchor* other, double multiplier, double constant) const;
  View* view_;
  LayoutAttribute attribute_;
};

}  // namespace tavrin::platform

/*
 * Stores a relation between view attributes and registers it with its views while it is active.
 * Anchor methods funnel through LayoutAnchor::make, which returns an inactive constraint; it
 * affects layout only after setActive(true). Edits to an active constraint mark its views for
 * layout, while edits to an inactive one are just stored. Views are held as plain pointers, so one
 * that goes away must be detached first.
 */
#include "platform/ui/layout_constraint.h"

#include <algorithm>

#include "platform/ui/view.h"

namespace tavrin::platform {

namespace {
// One counter serves all constraints. It starts at 1, so order 0 means never activated.
std::uint64_t nextActivation = 1;
}

// Without a second view the second attribute is dropped, whatever the caller passed.
LayoutConstraint::LayoutConstraint(View* firstItem, LayoutAttribute firstAttribute, Relation relation,
                                   View* secondItem, LayoutAttribute secondAttribute, double multiplier,
                                   double constant)
    : first_(firstItem),
      second_(secondItem),
      firstAttr_(firstAttribute),
      secondAttr_(secondItem ? secondAttribute : LayoutAttribute::notAnAttribute),
      relation_(relation),
      multiplier_(multiplier),
      constant_(constant) {}

LayoutConstraint::~LayoutConstraint() = default;

std::shared_ptr<LayoutConstraint> LayoutConstraint::make(View* firstItem, LayoutAttribute firstAttribute,
                                                         Relation relation, View* secondItem,
                                                         LayoutAttribute secondAttribute, double multiplier,
                                                         double constant) {
  return std::make_shared<LayoutConstraint>(firstItem, firstAttribute, relation, secondItem, secondAttribute,
                                            multiplier, constant);
}

void LayoutConstraint::markLayout() {
  if (!active_) return;
  if (first_) first_->setNeedsLayout();
  if (second_) second_->setNeedsLayout();
}

void LayoutConstraint::setConstant(double c) {
  constant_ = c;
  markLayout();
}

void LayoutConstraint::setPriority(double p) {
  priority_ = std::clamp(p, 1.0, LayoutPriority::required);
  markLayout();
}

// Repeating the current state does nothing. Each real activation takes a new order number, so
// switching a constraint off and on moves it behind those already active. The object must be owned
// by a shared_ptr, since shared_from_this() is used to register it.
void LayoutConstraint::setActive(bool active) {
  if (active == active_) return;
  if (active) {
    // With no first view the request is ignored and the constraint stays inactive.
    if (!first_) return;
    active_ = true;
    order_ = nextActivation++;
    auto self = shared_from_this();
    first_->involve(self);
    // A constraint between two attributes of one view, such as width to height, is registered
    // once.
    if (second_ && second_ != first_) second_->involve(self);
    markLayout();
    return;
  }
  // This must come before active_ is cleared, because markLayout() ignores inactive constraints.
  markLayout();
  active_ = false;
  if (first_) first_->uninvolve(this);
  if (second_) second_->uninvolve(this);
}

// List order becomes activation order, and null entries are skipped.
void LayoutConstraint::activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (const auto& c : constraints) {
    if (c) c->setActive(true);
  }
}

void LayoutConstraint::deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (const auto& c : constraints) {
    if (c) c->setActive(false);
  }
}

void LayoutConstraint::detachView(View* view) {
  // Deactivate while both pointers are still set, so that the surviving view unregisters the
  // constraint as well.
  setActive(false);
  if (first_ == view) first_ = nullptr;
  if (second_ == view) second_ = nullptr;
}

// A null `other` makes a constraint on this view alone, against a constant.
ConstraintPtr LayoutAnchor::make(Relation r, const LayoutAnchor* other, double multiplier, double constant) const {
  return LayoutConstraint::make(view_, attribute_, r, other ? other->view_ : nullptr,
                                other ? other->attribute_ : LayoutAttribute::notAnAttribute, multiplier, constant);
}

ConstraintPtr LayoutAnchor::constraintEqualTo(const LayoutAnchor& o, double c) const {
  return make(Relation::equal, &o, 1, c);
}
ConstraintPtr LayoutAnchor::constraintGreaterThanOrEqualTo(const LayoutAnchor& o, double c) const {
  return make(Relation::greaterOrEqual, &o, 1, c);
}
ConstraintPtr LayoutAnchor::constraintLessThanOrEqualTo(const LayoutAnchor& o, double c) const {
  return make(Relation::lessOrEqual, &o, 1, c);
}
// With three arguments the middle one is the multiplier: (o, 2, 10) with o at 50 asks for 2 * 50 +
// 10 = 110. With two arguments, the number is the constant.
ConstraintPtr LayoutAnchor::constraintEqualTo(const LayoutAnchor& o, double m, double c) const {
  return make(Relation::equal, &o, m, c);
}
ConstraintPtr LayoutAnchor::constraintGreaterThanOrEqualTo(const LayoutAnchor& o, double m, double c) const {
  return make(Relation::greaterOrEqual, &o, m, c);
}
ConstraintPtr LayoutAnchor::constraintLessThanOrEqualTo(const LayoutAnchor& o, double m, double c) const {
  return make(Relation::lessOrEqual, &o, m, c);
}
ConstraintPtr LayoutAnchor::constraintEqualToConstant(double c) const { return make(Relation::equal, nullptr, 1, c); }
ConstraintPtr LayoutAnchor::constraintGreaterThanOrEqualToConstant(double c) const {
  return make(Relation::greaterOrEqual, nullptr, 1, c);
}
ConstraintPtr LayoutAnchor::constraintLessThanOrEqualToConstant(double c) const {
  return make(Relation::lessOrEqual, nullptr, 1, c);
}

}  // namespace tavrin::platform

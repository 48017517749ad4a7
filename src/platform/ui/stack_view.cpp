/*
 * Lays out a row or column of views by describing it as linear equations. Setters and list changes
 * only store state and ask for layout; internalConstraints then builds the whole set afresh from
 * the attached views. One group of equations places the views along the stack's direction, the
 * other across it. Required equations hold the structure, while weaker ones at the hugging
 * priority pull the stack tight around its content.
 */
#include "platform/ui/stack_view.h"

#include <algorithm>

namespace tavrin::platform {

namespace {

using A = LayoutAttribute;

// a.aa relation b.bb + c
LayoutEquation rel(View* a, A aa, Relation r, View* b, A bb, double c, double priority = LayoutPriority::required) {
  // The constant moves to the left side with its sign changed: an offset of 8 becomes a - b - 8 =
  // 0.
  return LayoutEquation{{{a, aa, 1}, {b, bb, -1}}, -c, r, priority};
}

// The attributes and insets of one direction, so the same equation code serves rows and columns.
struct Axis {
  A lead, trail, size, center;
  double insetLead, insetTrail;
};

Axis axisFor(Orientation o, const EdgeInsets& in) {
  if (o == Orientation::horizontal) return {A::leading, A::trailing, A::width, A::centerX, in.left, in.right};
  return {A::top, A::bottom, A::height, A::centerY, in.top, in.bottom};
}

Orientation other(Orientation o) {
  return o == Orientation::horizontal ? Orientation::vertical : Orientation::horizontal;
}

enum class CrossRole { start, end, center, fill, baseline };

// Names of either direction are accepted: leading in a row means its top edge. Baselines work only
// in a row; a column treats them as start.
CrossRole roleFor(StackAlignment a, Orientation o) {
  switch (a) {
    case StackAlignment::leading:
    case StackAlignment::top:
      return CrossRole::start;
    case StackAlignment::trailing:
    case StackAlignment::bottom:
      return CrossRole::end;
    case StackAlignment::centerX:
    case StackAlignment::centerY:
      return CrossRole::center;
    case StackAlignment::width:
    case StackAlignment::height:
      return CrossRole::fill;
    case StackAlignment::firstBaseline:
    case StackAlignment::lastBaseline:
      return o == Orientation::horizontal ? CrossRole::baseline : CrossRole::start;
  }
  return CrossRole::center;
}

}  // namespace

StackView::StackView() = default;

StackView::StackView(std::vector<std::shared_ptr<View>> views) {
  for (auto& v : views) addArrangedSubview(std::move(v));
}

void StackView::setOrientation(Orientation o) {
  // Only the centre alignments are renamed for the new direction. The others stay as set, and
  // roleFor still maps them.
  if (o == Orientation::vertical && alignment_ == StackAlignment::centerY) alignment_ = StackAlignment::centerX;
  if (o == Orientation::horizontal && alignment_ == StackAlignment::centerX) alignment_ = StackAlignment::centerY;
  orientation_ = o;
  setNeedsLayout();
}

void StackView::setAlignment(StackAlignment a) {
  alignment_ = a;
  setNeedsLayout();
}

void StackView::setDistribution(StackDistribution d) {
  distribution_ = d;
  setNeedsLayout();
}

void StackView::setSpacing(double s) {
  spacing_ = s;
  setNeedsLayout();
}

void StackView::setEdgeInsets(const EdgeInsets& e) {
  insets_ = e;
  setNeedsLayout();
}

void StackView::setDetachesHiddenViews(bool d) {
  detaches_ = d;
  setNeedsLayout();
}

// Spacing is keyed by the view's address. A negative value acts as if none were set, while 0 is a
// real gap.
void StackView::setCustomSpacing(double spacing, const View* after) {
  custom_[after] = spacing;
  setNeedsLayout();
}

double StackView::customSpacingAfter(const View* view) const {
  auto it = custom_.find(view);
  return it == custom_.end() ? -1 : it->second;
}

void StackView::setHuggingPriority(double p, Orientation o) {
  stackHugging_[o == Orientation::vertical] = p;
  setNeedsLayout();
}

void StackView::addArrangedSubview(std::shared_ptr<View> view) {
  insertArrangedSubview(std::move(view), arranged_.size());
}

void StackView::insertArrangedSubview(std::shared_ptr<View> view, std::size_t index) {
  if (!view) return;
  // Removing the view first turns a repeated insert into a move. The index counts places after
  // that removal: moving A to 2 in A, B, C gives B, C, A. Larger indexes append.
  arranged_.erase(std::remove(arranged_.begin(), arranged_.end(), view), arranged_.end());
  index = std::min(index, arranged_.size());
  arranged_.insert(arranged_.begin() + std::ptrdiff_t(index), view);
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  if (view->superview() != this) addSubview(view);
  setNeedsLayout();
}

void StackView::removeArrangedSubview(const View* view) {
  // The view leaves the arrangement but remains a subview.
  arranged_.erase(std::remove_if(arranged_.begin(), arranged_.end(), [&](const auto& v) { return v.get() == view; }),
                  arranged_.end());
  // Left behind, the entry could apply to a later view created at the same address.
  custom_.erase(view);
  setNeedsLayout();
}

// Keeps the arrangement from holding on to a view that is no longer a subview.
void StackView::willRemoveSubview(View* view) { removeArrangedSubview(view); }

std::vector<View*> StackView::attachedViews() const {
  std::vector<View*> out;
  for (const auto& v : arranged_) {
    // A hidden view gives up its room and its gap only when detaching is on.
    if (!detaches_ || !v->isHidden()) out.push_back(v.get());
  }
  return out;
}

std::vector<LayoutEquation> StackView::internalConstraints() {
  std::vector<LayoutEquation> out;
  std::vector<View*> views = attachedViews();
  Axis ax = axisFor(orientation_, insets_);
  Axis cross = axisFor(other(orientation_), insets_);
  if (views.empty()) {
    // An empty stack is drawn towards the size of its insets alone, so insets of 10 and 10 ask for
    // 20. The hugging priority lets stronger constraints override this.
    out.push_back({{{this, ax.size, 1}}, -(ax.insetLead + ax.insetTrail), Relation::equal, huggingPriority(orientation_)});
    out.push_back({{{this, cross.size, 1}}, -(cross.insetLead + cross.insetTrail), Relation::equal,
                   huggingPriority(other(orientation_))});
    return out;
  }
  addAxisConstraints(out, views);
  addCrossConstraints(out, views);
  return out;
}

// Needs at least one view, as it reads the front and back; internalConstraints handles the empty
// case before calling.
void StackView::addAxisConstraints(std::vector<LayoutEquation>& out, const std::vector<View*>& views) {
  Axis ax = axisFor(orientation_, insets_);
  const double hug = huggingPriority(orientation_);
  const bool packs = distribution_ == StackDistribution::gravityAreas;
  const bool spreads =
      distribution_ == StackDistribution::equalSpacing || distribution_ == StackDistribution::equalCentering;
  out.push_back(rel(views.front(), ax.lead, Relation::equal, this, ax.lead, ax.insetLead));
  for (std::size_t i = 1; i < views.size(); ++i) {
    double custom = customSpacingAfter(views[i - 1]);
    double gap = custom >= 0 ? custom : spacing_;
    // When spreading, the spacing is only a minimum, so spare room can widen the gaps. Otherwise
    // it is exact.
    out.push_back(rel(views[i], ax.lead, spreads ? Relation::greaterOrEqual : Relation::equal, views[i - 1], ax.trail,
                      gap));
  }
  View* last = views.back();
  if (packs) {
    // The last view may not pass the inset, but may stop short of it. The weaker equality pulls
    // the stack's end in to meet it, and any room left over falls after the last view.
    out.push_back(rel(last, ax.trail, Relation::lessOrEqual, this, ax.trail, -ax.insetTrail));
    out.push_back(rel(last, ax.trail, Relation::equal, this, ax.trail, -ax.insetTrail, hug));
  } else {
    out.push_back(rel(last, ax.trail, Relation::equal, this, ax.trail, -ax.insetTrail));
  }
  if (distribution_ == StackDistribution::fillEqually) {
    for (std::size_t i = 1; i < views.size(); ++i) out.push_back(rel(views[i], ax.size, Relation::equal, views[0], ax.size, 0));
  }
  if (distribution_ == StackDistribution::fillProportionally) {
    auto natural = [&](View* v) {
      Size s = v->intrinsicContentSize();
      return orientation_ == Orientation::horizontal ? s.width : s.height;
    };
    double n0 = natural(views[0]);
    for (std::size_t i = 1; i < views.size() && n0 > 0; ++i) {
      double ni = natural(views[i]);
      if (ni <= 0) continue;
      // Cross-multiplying keeps the ratio without a division: natural sizes 50 and 100 give 50 *
      // second = 100 * first, so the second is twice as long. Views without a positive natural
      // size are skipped, and if the first has none, no ratio is added.
      out.push_back({{{views[i], ax.size, n0}, {views[0], ax.size, -ni}}, 0, Relation::equal,
                     LayoutPriority::defaultHigh - 1});
    }
  }
  if (distribution_ == StackDistribution::equalSpacing) {
    for (std::size_t i = 2; i < views.size(); ++i) {
      // Each later gap must equal the first one, so this starts at the third view. Three 60-point
      // views in 300 points without insets get gaps of 60, if the spacing allows it.
      out.push_back({{{views[i], ax.lead, 1}, {views[i - 1], ax.trail, -1}, {views[1], ax.lead, -1},
                      {views[0], ax.trail, 1}},
                     0, Relation::equal, LayoutPriority::required});
    }
  }
  if (distribution_ == StackDistribution::equalCentering) {
    for (std::size_t i = 2; i < views.size(); ++i) {
      // Here the distances between centres match, so gaps differ when the views' sizes do.
      out.push_back({{{views[i], ax.center, 1}, {views[i - 1], ax.center, -1}, {views[1], ax.center, -1},
                      {views[0], ax.center, 1}},
                     0, Relation::equal, LayoutPriority::required});
    }
  }
}

void StackView::addCrossConstraints(std::vector<LayoutEquation>& out, const std::vector<View*>& views) {
  Axis cr = axisFor(other(orientation_), insets_);
  // Across the axis the default pull is a notch weaker than along it, so a
  // nested stack keeps its own natural length inside an outer one.
  double hug = huggingPriority(other(orientation_));
  if (hug == kDefaultHugging) hug -= 1;
  CrossRole role = roleFor(alignment_, orientation_);
  for (View* v : views) {
    switch (role) {
      case CrossRole::start:
        out.push_back(rel(v, cr.lead, Relation::equal, this, cr.lead, cr.insetLead));
        // The required limit keeps each view inside, and the weak equality shrinks the stack
        // around the largest. Views 20 and 40 high with insets of 5 settle at 50 if nothing
        // stronger acts.
        out.push_back(rel(v, cr.trail, Relation::lessOrEqual, this, cr.trail, -cr.insetTrail));
        out.push_back(rel(v, cr.trail, Relation::equal, this, cr.trail, -cr.insetTrail, hug));
        break;
      case CrossRole::end:
        out.push_back(rel(v, cr.trail, Relation::equal, this, cr.trail, -cr.insetTrail));
        out.push_back(rel(v, cr.lead, Relation::greaterOrEqual, this, cr.lead, cr.insetLead));
        out.push_back(rel(v, cr.lead, Relation::equal, this, cr.lead, cr.insetLead, hug));
        break;
      case CrossRole::center:
        // Centres within the inset area: insets of 10 and 4 shift the view by 3 towards the
        // trailing side. Limiting the lead edge is then enough, as symmetry limits the other.
        out.push_back(rel(v, cr.center, Relation::equal, this, cr.center, (cr.insetLead - cr.insetTrail) / 2));
        out.push_back(rel(v, cr.lead, Relation::greaterOrEqual, this, cr.lead, cr.insetLead));
        out.push_back(rel(v, cr.lead, Relation::equal, this, cr.lead, cr.insetLead, hug));
        break;
      case CrossRole::fill:
        out.push_back(rel(v, cr.lead, Relation::equal, this, cr.lead, cr.insetLead));
        out.push_back(rel(v, cr.trail, Relation::equal, this, cr.trail, -cr.insetTrail));
        break;
      case CrossRole::baseline: {
        A base = alignment_ == StackAlignment::lastBaseline ? A::lastBaseline : A::firstBaseline;
        // The first view is the reference for the rest. Lining up baselines can push views either
        // way, so neither edge is pinned; both are limited and weakly pulled outwards.
        if (v != views.front()) out.push_back(rel(v, base, Relation::equal, views.front(), base, 0));
        out.push_back(rel(v, cr.lead, Relation::greaterOrEqual, this, cr.lead, cr.insetLead));
        out.push_back(rel(v, cr.trail, Relation::lessOrEqual, this, cr.trail, -cr.insetTrail));
        out.push_back(rel(v, cr.lead, Relation::equal, this, cr.lead, cr.insetLead, hug));
        out.push_back(rel(v, cr.trail, Relation::equal, this, cr.trail, -cr.insetTrail, hug));
        break;
      }
    }
  }
}

}  // namespace tavrin::platform

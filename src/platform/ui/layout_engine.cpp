#include "platform/ui/layout_engine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <unordered_map>
#include <vector>

#include "platform/ui/layout_solver.h"
#include "platform/ui/view.h"

namespace tavrin::platform {

namespace {

int brokenCount = 0;
int roundCount = 0;

// Removes float noise so equal trees give bit-identical frames.
double snap(double v) { return std::round(v * 1024.0) / 1024.0; }

struct ViewVars {
  LayoutVariable left{"left"}, top{"top"}, width{"width"}, height{"height"};
};

// A tree's solver kept from its last layout. The next layout of the same
// tree reuses it when the views and the shape of every constraint (terms,
// relation, priority) are as before: only constraints whose constant moved
// (intrinsic sizes, frames, the root's size) are taken out and put back,
// instead of solving some two thousand constraints from scratch.
struct KeptSystem {
  std::weak_ptr<View> root;
  const View* rootAddress = nullptr;  // for the root's destructor, when the weak pointer is already gone
  std::vector<View*> views;
  std::vector<ViewVars> vars;
  std::vector<LinearConstraint> constraints;
  std::vector<LayoutSolver::ConstraintId> ids;
  LayoutSolver solver;
};

bool sameShape(const LinearConstraint& a, const LinearConstraint& b) {
  if (a.relation != b.relation || a.priority != b.priority) return false;
  const auto& x = a.expression.terms;
  const auto& y = b.expression.terms;
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!(x[i].variable == y[i].variable) || x[i].coefficient != y[i].coefficient) return false;
  }
  return true;
}

// Kept systems by root; a few trees (windows) at a time, main thread only.
// Never destroyed: views that outlive static destruction still forget their trees.
std::vector<std::unique_ptr<KeptSystem>>& keptSystems() {
  static auto* kept = new std::vector<std::unique_ptr<KeptSystem>>();
  return *kept;
}

KeptSystem* keptFor(View& root) {
  auto& kept = keptSystems();
  std::erase_if(kept, [](const auto& k) { return k->root.expired(); });
  for (auto& k : kept) {
    if (k->root.lock().get() == &root) return k.get();
  }
  return nullptr;
}

class Pass {
 public:
  Pass(View& root, bool fitting, const std::map<View*, double>& hints, KeptSystem* kept = nullptr)
      : root_(root), fitting_(fitting), hints_(hints) {
    forEachView(root, [&](View& v) {
      index_[&v] = views_.size();
      views_.push_back(&v);
    });
    if (kept && kept->views == views_) {
      kept_ = kept;
      vars_ = kept->vars;
    } else {
      vars_.resize(views_.size());
    }
  }

  void solve() {
    collect();
    if (kept_) {
      if (updateKept()) return;
      // The rows named the kept variables: gather them again on fresh ones.
      vars_.assign(views_.size(), ViewVars{});
      wanted_.clear();
      collect();
    }
    solveFresh();
  }

  // Moves this pass's solver into a kept system for the next layout of the
  // tree; only a consistent system (nothing broken) is kept.
  void keep(View& root) {
    if (keptSolverUsed_ || brokenCount > 0) return;
    std::weak_ptr<View> owner = root.weak_from_this();
    if (owner.expired()) return;
    auto& kept = keptSystems();
    std::erase_if(kept, [&](const auto& k) { return k->root.lock().get() == &root; });
    constexpr std::size_t kMostKept = 8;
    if (kept.size() >= kMostKept) kept.erase(kept.begin());
    auto system = std::make_unique<KeptSystem>();
    system->root = owner;
    system->rootAddress = &root;
    system->views = views_;
    system->vars = vars_;
    system->constraints = std::move(wanted_);
    system->ids = std::move(ids_);
    system->solver.swap(solver_);
    kept.push_back(std::move(system));
  }

  Rect solved(std::size_t i) const {
    const ViewVars& v = vars_[i];
    return Rect(v.left.value(), v.top.value(), v.width.value(), v.height.value());
  }
  const std::vector<View*>& views() const { return views_; }
  std::size_t indexOf(View* v) const { return index_.at(v); }
  double hintFor(View* v) const {
    auto it = hints_.find(v);
    return it == hints_.end() ? -1 : it->second;
  }

 private:
  void add(LinearConstraint c) { wanted_.push_back(std::move(c)); }

  // Every constraint of the tree, in a fixed order.
  void collect() {
    pinRoot();
    for (std::size_t i = 1; i < views_.size(); ++i) {
      View* v = views_[i];
      if (v->translatesAutoresizingMaskIntoConstraints()) {
        pinFrame(i);
      } else {
        addIntrinsic(i);
      }
    }
    for (const auto& c : collectConstraints()) addConstraint(*c);
    for (View* v : views_) {
      for (const auto& e : v->internalConstraints()) addEquation(e);
    }
  }

  void solveFresh() {
    ids_.assign(wanted_.size(), 0);
    for (std::size_t i = 0; i < wanted_.size(); ++i) {
      const LinearConstraint& c = wanted_[i];
      if (solver_.addConstraint(c, &ids_[i]) == SolverStatus::unsatisfiable && c.isRequired()) {
        LinearConstraint relaxed = c;
        relaxed.priority = 999;
        solver_.addConstraint(relaxed, &ids_[i]);
        ++brokenCount;
      }
    }
    solver_.updateVariables();
  }

  // Feeds the moved constants into the kept solver; false (and the kept
  // system dropped) when the shapes differ or a change cannot be placed.
  bool updateKept() {
    KeptSystem& k = *kept_;
    bool same = k.constraints.size() == wanted_.size();
    for (std::size_t i = 0; same && i < wanted_.size(); ++i) same = sameShape(k.constraints[i], wanted_[i]);
    if (same) {
      for (std::size_t i = 0; same && i < wanted_.size(); ++i) {
        if (k.constraints[i].expression.constant == wanted_[i].expression.constant) continue;
        k.solver.removeConstraint(k.ids[i]);
        same = k.solver.addConstraint(wanted_[i], &k.ids[i]) == SolverStatus::ok;
        k.constraints[i] = wanted_[i];
      }
    }
    if (!same) {
      std::erase_if(keptSystems(), [&](const auto& p) { return p.get() == kept_; });
      kept_ = nullptr;
      return false;
    }
    k.solver.updateVariables();
    keptSolverUsed_ = true;
    return true;
  }

  void pinRoot() {
    const ViewVars& r = vars_[0];
    add({r.left, Relation::equal, 0.0});
    add({r.top, Relation::equal, 0.0});
    if (fitting_) {
      add({r.width, Relation::greaterOrEqual, 0.0});
      add({r.height, Relation::greaterOrEqual, 0.0});
      add({r.width, Relation::equal, 0.0, LayoutPriority::fittingSizeCompression});
      add({r.height, Relation::equal, 0.0, LayoutPriority::fittingSizeCompression});
      return;
    }
    add({r.width, Relation::equal, root_.frame().width()});
    add({r.height, Relation::equal, root_.frame().height()});
  }

  void pinFrame(std::size_t i) {
    View* v = views_[i];
    const ViewVars& me = vars_[i];
    const ViewVars& sup = vars_[index_.at(v->superview())];
    const Rect& f = v->frame();
    add({me.width, Relation::equal, f.width()});
    add({me.height, Relation::equal, f.height()});
    add({me.left, Relation::equal, f.minX()});
    if (v->superview()->isFlipped()) {
      add({me.top, Relation::equal, f.minY()});
    } else {
      add({me.top, Relation::equal, sup.height - (f.minY() + f.height())});
    }
  }

  void addIntrinsic(std::size_t i) {
    View* v = views_[i];
    Size s = v->intrinsicContentSize();
    double hint = hintFor(v);
    // Start from the width of the last layout, else the natural width, so
    // a repeated layout settles in one round.
    if (v->hasHeightForWidth()) {
      if (hint < 0) hint = v->frame().width() > 0 ? v->frame().width() : s.width;
      double h = v->heightForWidth(hint);
      if (h >= 0) s.height = h;
    }
    const ViewVars& me = vars_[i];
    if (s.width >= 0) {
      add({me.width, Relation::lessOrEqual, s.width, v->contentHuggingPriority(Orientation::horizontal)});
      add({me.width, Relation::greaterOrEqual, s.width,
           v->contentCompressionResistancePriority(Orientation::horizontal)});
    }
    if (s.height >= 0) {
      add({me.height, Relation::lessOrEqual, s.height, v->contentHuggingPriority(Orientation::vertical)});
      add({me.height, Relation::greaterOrEqual, s.height,
           v->contentCompressionResistancePriority(Orientation::vertical)});
    }
  }

  std::vector<ConstraintPtr> collectConstraints() {
    std::vector<ConstraintPtr> active;
    std::set<const LayoutConstraint*> seen;
    for (View* v : views_) {
      for (const auto& c : v->constraints()) {
        if (!seen.insert(c.get()).second || !applies(*c)) continue;
        active.push_back(c);
      }
    }
    std::sort(active.begin(), active.end(),
              [](const auto& a, const auto& b) { return a->activationOrder() < b->activationOrder(); });
    return active;
  }

  bool applies(const LayoutConstraint& c) const {
    if (!c.firstItem() || !index_.count(c.firstItem())) return false;
    return !c.secondItem() || index_.count(c.secondItem());
  }

  // Offsets of `v` from the top-left of `space` (an ancestor or v itself).
  LinearExpression offset(View* v, const View* space, bool vertical) const {
    LinearExpression e(0.0);
    // Room for a few levels and the size the caller may add: one allocation.
    e.terms.reserve(8);
    for (View* u = v; u && u != space; u = u->superview()) {
      const ViewVars& m = vars_[index_.at(u)];
      e.terms.push_back({vertical ? m.top : m.left, 1});
    }
    return e;
  }

  // An attribute of `v` in the coordinates of `space`: each view's left and
  // top are relative to its superview, so constraints between neighbours
  // stay short rows.
  LinearExpression attribute(View* v, LayoutAttribute a, const View* space) const {
    const ViewVars& m = vars_[index_.at(v)];
    auto x = [&] { return offset(v, space, false); };
    auto y = [&] { return offset(v, space, true); };
    switch (a) {
      case LayoutAttribute::left:
      case LayoutAttribute::leading:
        return x();
      case LayoutAttribute::right:
      case LayoutAttribute::trailing:
        return x() + m.width;
      case LayoutAttribute::top:
        return y();
      case LayoutAttribute::bottom:
        return y() + m.height;
      case LayoutAttribute::width:
        return m.width;
      case LayoutAttribute::height:
        return m.height;
      case LayoutAttribute::centerX:
        return x() + m.width * 0.5;
      case LayoutAttribute::centerY:
        return y() + m.height * 0.5;
      case LayoutAttribute::firstBaseline: {
        double off = v->firstBaselineOffsetFromTop();
        return off < 0 ? y() + m.height : y() + off;
      }
      case LayoutAttribute::lastBaseline: {
        double off = v->lastBaselineOffsetFromBottom();
        return y() + m.height - std::max(0.0, off);
      }
      case LayoutAttribute::notAnAttribute:
        break;
    }
    return LinearExpression(0.0);
  }

  static const View* commonSpace(View* a, View* b) {
    if (!b) return a->superview() ? a->superview() : a;
    return a->ancestorSharedWith(b);
  }

  void addConstraint(const LayoutConstraint& c) {
    const View* space = commonSpace(c.firstItem(), c.secondItem());
    LinearExpression lhs = attribute(c.firstItem(), c.firstAttribute(), space);
    LinearExpression rhs = c.secondItem()
                               ? attribute(c.secondItem(), c.secondAttribute(), space) * c.multiplier() + c.constant()
                               : LinearExpression(c.constant());
    add(LinearConstraint(lhs, c.relation(), rhs, c.priority()));
  }

  void addEquation(const LayoutEquation& e) {
    LinearExpression expr(e.constant);
    const View* space = nullptr;
    for (const auto& t : e.terms) {
      if (!t.view || !index_.count(t.view)) return;
      space = space ? t.view->ancestorSharedWith(space) : t.view;
    }
    if (!space) return;
    for (const auto& t : e.terms) expr = std::move(expr) + attribute(t.view, t.attribute, space) * t.coefficient;
    add(LinearConstraint(expr, e.relation, 0.0, e.priority));
  }

  View& root_;
  bool fitting_;
  const std::map<View*, double>& hints_;
  std::vector<View*> views_;
  std::unordered_map<const View*, std::size_t> index_;
  std::vector<ViewVars> vars_;
  std::vector<LinearConstraint> wanted_;
  std::vector<LayoutSolver::ConstraintId> ids_;
  KeptSystem* kept_ = nullptr;
  bool keptSolverUsed_ = false;
  LayoutSolver solver_;
};

// Widths for views whose height follows their width; true when any moved.
bool updateHints(const Pass& pass, std::map<View*, double>& hints) {
  bool changed = false;
  for (std::size_t i = 1; i < pass.views().size(); ++i) {
    View* v = pass.views()[i];
    if (v->translatesAutoresizingMaskIntoConstraints() || !v->hasHeightForWidth()) continue;
    double w = snap(pass.solved(i).width());
    auto it = hints.find(v);
    double before = it == hints.end() ? -1 : it->second;
    if (before >= 0 && std::fabs(before - w) <= 0.25) continue;
    Size s = v->intrinsicContentSize();
    double used = v->frame().width() > 0 ? v->frame().width() : s.width;
    if (before < 0 && used > 0 && std::fabs(used - w) <= 0.25) continue;
    hints[v] = w;
    changed = true;
  }
  return changed;
}

Rect frameIn(const Pass& pass, std::size_t i) {
  View* v = pass.views()[i];
  Rect me = pass.solved(i);
  Rect sup = pass.solved(pass.indexOf(v->superview()));
  double x = me.minX();
  double y = v->superview()->isFlipped() ? me.minY() : sup.height() - me.minY() - me.height();
  return Rect(snap(x), snap(y), std::max(0.0, snap(me.width())), std::max(0.0, snap(me.height())));
}

}  // namespace

void LayoutEngine::layoutTree(View& root) {
  // A layout() hook that asks for layout again gets the pass in progress.
  static View* running = nullptr;
  if (running == &root) return;
  View* outer = running;
  running = &root;
  struct Restore {
    View*& slot;
    View* value;
    ~Restore() { slot = value; }
  } restore{running, outer};
  brokenCount = 0;
  std::map<View*, double> hints;
  roundCount = 0;
  for (int round = 0; round < 6; ++round) {
    ++roundCount;
    brokenCount = 0;
    Pass pass(root, false, hints, keptFor(root));
    pass.solve();
    pass.keep(root);
    bool again = updateHints(pass, hints);
    // Frame-set views resized by their superview's autoresizing change the
    // input of the next round.
    std::vector<Rect> before;
    for (View* v : pass.views()) before.push_back(v->frame());
    for (std::size_t i = 1; i < pass.views().size(); ++i) {
      View* v = pass.views()[i];
      if (!v->translatesAutoresizingMaskIntoConstraints()) v->setFrameFromLayout(frameIn(pass, i));
    }
    for (std::size_t i = 1; i < pass.views().size(); ++i) {
      View* v = pass.views()[i];
      if (v->translatesAutoresizingMaskIntoConstraints() && !(v->frame() == before[i])) again = true;
    }
    if (!again) break;
  }
  forEachView(root, [](View& v) { v.layout(); });
  forEachView(root, [](View& v) { v.clearNeedsLayout(); });
}

Size LayoutEngine::fittingSize(View& view) {
  std::map<View*, double> hints;
  Size result;
  for (int round = 0; round < 4; ++round) {
    brokenCount = 0;
    Pass pass(view, true, hints);
    pass.solve();
    result = Size{snap(pass.solved(0).width()), snap(pass.solved(0).height())};
    if (!updateHints(pass, hints)) break;
  }
  return result;
}

void LayoutEngine::forgetTree(const View& root) {
  auto& kept = keptSystems();
  std::erase_if(kept, [&](const auto& k) { return k->rootAddress == &root; });
}

int LayoutEngine::lastBrokenConstraintCount() { return brokenCount; }
int LayoutEngine::lastRoundCount() { return roundCount; }

}  // namespace tavrin::platform

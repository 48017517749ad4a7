// StackView: arranges its arranged subviews in a row or a column through
// constraints it makes at every layout. Along the axis: views follow each
// other at `spacing` (or the custom spacing after a view) inside the edge
// insets; the distribution decides who takes the room (gravityAreas and
// fill keep natural sizes and pack to the leading edge or stretch by
// hugging, fillEqually makes equal sizes, fillProportionally sizes by
// intrinsic size, equalSpacing makes equal gaps). Across the axis the
// alignment places each view; the stack hugs its content at its own
// hugging priority, just below a label's 250, so arranged views keep their
// natural size. Hidden arranged views are detached: they take no room.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/ui/view.h"

namespace tavrin::platform {

enum class StackDistribution { gravityAreas, fill, fillEqually, fillProportionally, equalSpacing, equalCentering };
enum class StackAlignment { leading, trailing, top, bottom, centerX, centerY, width, height, firstBaseline,
                            lastBaseline };

class StackView : public View {
 public:
  static constexpr double kDefaultSpacing = 8;
  static constexpr double kDefaultHugging = 249;

  StackView();
  explicit StackView(std::vector<std::shared_ptr<View>> views);

  Orientation orientation() const { return orientation_; }
  // Switches the default alignment too (centerY for rows, centerX for columns).
  void setOrientation(Orientation o);
  StackAlignment alignment() const { return alignment_; }
  void setAlignment(StackAlignment a);
  StackDistribution distribution() const { return distribution_; }
  void setDistribution(StackDistribution d);
  double spacing() const { return spacing_; }
  void setSpacing(double s);
  const EdgeInsets& edgeInsets() const { return insets_; }
  void setEdgeInsets(const EdgeInsets& e);
  bool detachesHiddenViews() const { return detaches_; }
  void setDetachesHiddenViews(bool d);
  void setCustomSpacing(double spacing, const View* after);
  double customSpacingAfter(const View* view) const;  // negative when none
  // The stack's own hugging along and across its axis.
  double huggingPriority(Orientation o) const { return stackHugging_[o == Orientation::vertical]; }
  void setHuggingPriority(double p, Orientation o);

  const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return arranged_; }
  void addArrangedSubview(std::shared_ptr<View> view);
  void insertArrangedSubview(std::shared_ptr<View> view, std::size_t index);
  // Stops arranging the view; it stays a subview (as the platform does).
  void removeArrangedSubview(const View* view);
  // Visible arranged views (all of them when hidden views are not detached).
  std::vector<View*> attachedViews() const;

  std::vector<LayoutEquation> internalConstraints() override;

 protected:
  void willRemoveSubview(View* view) override;

 private:
  void addAxisConstraints(std::vector<LayoutEquation>& out, const std::vector<View*>& views);
  void addCrossConstraints(std::vector<LayoutEquation>& out, const std::vector<View*>& views);

  Orientation orientation_ = Orientation::horizontal;
  StackAlignment alignment_ = StackAlignment::centerY;
  StackDistribution distribution_ = StackDistribution::gravityAreas;
  double spacing_ = kDefaultSpacing;
  EdgeInsets insets_;
  bool detaches_ = true;
  std::map<const View*, double> custom_;
  double stackHugging_[2] = {kDefaultHugging, kDefaultHugging};
  std::vector<std::shared_ptr<View>> arranged_;
};

}  // namespace tavrin::platform

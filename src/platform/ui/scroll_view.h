// ScrollView and ClipView: a scroll view shows part of its document view
// through its clip view (its content view, always filling it; scrollers
// overlay and take no room). Scrolling sets the clip view's bounds origin,
// kept within the document. A clip view is flipped when its document is.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/view.h"

namespace tavrin::platform {

class ClipView : public View {
 public:
  ClipView() = default;
  explicit ClipView(const Rect& frame) : View(frame) {}

  bool isFlipped() const override;
  View* documentView() const { return document_.get(); }
  void setDocumentView(std::shared_ptr<View> view);
  // The document's frame (own coordinates); empty without a document.
  Rect documentRect() const;
  // The visible part of the document, in the document's coordinates.
  Rect documentVisibleRect() const;
  Point constrainScrollPoint(Point p) const;
  void scrollToPoint(Point p);
  bool drawsBackground = false;
  std::optional<Color> backgroundColor;
  void layout() override;

 private:
  std::shared_ptr<View> document_;
};

enum class BorderType { none, line, bezel, groove };

class ScrollView : public View {
 public:
  ScrollView();
  explicit ScrollView(const Rect& frame);

  ClipView* contentView() const { return clip_.get(); }
  // Replaces the clip view (for clip view subclasses), keeping the document.
  void setContentView(std::shared_ptr<ClipView> clip);
  View* documentView() const { return clip_->documentView(); }
  void setDocumentView(std::shared_ptr<View> view) { clip_->setDocumentView(std::move(view)); }
  Rect documentVisibleRect() const { return clip_->documentVisibleRect(); }
  Size contentSize() const { return clip_->frame().size; }
  // Scroll position changed: tells the scrollers (counted for tests).
  void reflectScrolledClipView(ClipView* clip);
  int reflectCount() const { return reflectCount_; }
  // Scrolls the document to its top (visual top in either orientation).
  void scrollToTop();

  bool hasVerticalScroller = false;
  bool hasHorizontalScroller = false;
  bool autohidesScrollers = false;
  BorderType borderType = BorderType::none;
  bool drawsBackground() const { return clip_->drawsBackground; }
  void setDrawsBackground(bool d) { clip_->drawsBackground = d; }
  std::optional<Color> backgroundColor;

 private:
  std::shared_ptr<ClipView> clip_;
  int reflectCount_ = 0;
};

}  // namespace tavrin::platform

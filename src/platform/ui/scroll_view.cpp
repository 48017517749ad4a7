/*
 * Scrolls a document by moving the bounds origin of the clip view that holds it. New documents,
 * scroll requests and layout passes all go through constrainScrollPoint, so the origin they set
 * stays in the document's range.
 */
#include "platform/ui/scroll_view.h"

#include <algorithm>

namespace tavrin::platform {

bool ClipView::isFlipped() const { return document_ ? document_->isFlipped() : View::isFlipped(); }

void ClipView::setDocumentView(std::shared_ptr<View> view) {
  if (document_) document_->removeFromSuperview();
  document_ = std::move(view);
  if (document_) addSubview(document_);
  setBoundsOrigin(constrainScrollPoint(Point{0, 0}));
}

Rect ClipView::documentRect() const { return document_ ? document_->frame() : Rect(); }

Rect ClipView::documentVisibleRect() const {
  if (!document_) return Rect();
  return document_->convertRect(bounds(), this).intersection(document_->bounds());
}

Point ClipView::constrainScrollPoint(Point p) const {
  Rect doc = documentRect();
  Size s = frame().size;
  // The outer max keeps the upper limit from falling below the lower one, which std::clamp
  // requires. A 1000-point document in a 300-point clip scrolls from 0 to 700; a 200-point one
  // stays at 0.
  double maxX = std::max(doc.minX(), doc.maxX() - s.width);
  double maxY = std::max(doc.minY(), doc.maxY() - s.height);
  return Point{std::clamp(p.x, doc.minX(), maxX), std::clamp(p.y, doc.minY(), maxY)};
}

void ClipView::scrollToPoint(Point p) { setBoundsOrigin(constrainScrollPoint(p)); }

void ClipView::layout() { setBoundsOrigin(constrainScrollPoint(bounds().origin)); }

ScrollView::ScrollView() : ScrollView(Rect()) {}

ScrollView::ScrollView(const Rect& frame) : View(frame) {
  setContentView(std::make_shared<ClipView>());
}

void ScrollView::setContentView(std::shared_ptr<ClipView> clip) {
  std::shared_ptr<View> doc;
  if (clip_) {
    // This reference keeps the document alive, since the old clip view drops its own on the next
    // line. The new clip must not be null.
    if (clip_->documentView()) doc = clip_->documentView()->shared_from_this();
    clip_->setDocumentView(nullptr);
    clip_->removeFromSuperview();
  }
  clip_ = std::move(clip);
  clip_->setFrame(Rect(0, 0, frame().width(), frame().height()));
  clip_->setAutoresizingMask(Autoresizing::width | Autoresizing::height);
  addSubview(clip_);
  if (doc) clip_->setDocumentView(doc);
}

void ScrollView::reflectScrolledClipView(ClipView* /*clip*/) { ++reflectCount_; }

void ScrollView::scrollToTop() {
  Rect doc = clip_->documentRect();
  // Unflipped, the top is at the largest y: a 1000-point document in a 300-point clip scrolls to
  // 700.
  double y = clip_->isFlipped() ? doc.minY() : doc.maxY() - clip_->frame().height();
  clip_->scrollToPoint(Point{doc.minX(), y});
  reflectScrolledClipView(clip_.get());
}

}  // namespace tavrin::platform

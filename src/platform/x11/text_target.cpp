/*
 * Finds the editable or selectable text behind a view and answers questions about it through
 * whichever of two pointers is set, the field's or the area's. A point from the window goes
 * through indexAt into the layout's own coordinates and comes back as a text offset; carets and
 * ranges go the other way through shownOffset and toBase. Text is read from the view on each call,
 * so offsets held by a caller are only good until the next edit.
 */
#include "platform/x11/text_target.h"

#include <algorithm>

#include "platform/ui/scroll_view.h"

namespace tavrin::platform::x11 {

namespace {

// UTF-8 bytes after the first in a character look like 10xxxxxx. In "é" (C3 A9), A9 & C0 is 80, so
// only C3 counts as a character start.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The bytes one bullet takes in what a secure field shows.
constexpr std::size_t kBulletBytes = 3;

}  // namespace

std::optional<TextTarget> TextTarget::of(View* view) {
  if (auto* field = dynamic_cast<TextField*>(view)) {
    if (field->isEnabled() && (field->isEditable() || field->isSelectable())) return TextTarget(field);
    return std::nullopt;
  }
  // The two steps build on each other: a scroll view becomes its clip view, which then becomes its
  // document. A press on the empty space around a short text can thus still reach the text area.
  if (auto* scroll = dynamic_cast<ScrollView*>(view)) view = scroll->contentView();
  if (auto* clip = dynamic_cast<ClipView*>(view)) view = clip->documentView();
  auto* area = dynamic_cast<TextView*>(view);
  if (area && (area->isEditable || area->isSelectable)) return TextTarget(area);
  return std::nullopt;
}

std::string TextTarget::text() const { return field_ ? field_->stringValue() : area_->string(); }

void TextTarget::edit(std::string text) const {
  if (field_) {
    field_->userDidEdit(std::move(text));
  } else {
    area_->userDidEdit(std::move(text));
  }
}

bool TextTarget::isEditable() const { return field_ ? field_->isEditable() && field_->isEnabled() : area_->isEditable; }

// Only for a field, as field_ is null for an area; callers test area_ first. The width is kept at
// 1 or more even when the box has collapsed.
TextLayout TextTarget::layout() const { return field_->textLayout(std::max(1.0, field_->textRect().width())); }

Rect TextTarget::textRect() const { return field_ ? field_->textRect() : area_->textRect(); }

std::size_t TextTarget::shownOffset(std::size_t index) const {
  if (!isSecure()) return index;
  const std::string value = text();
  std::size_t characters = 0;
  // Counts the characters that start before index. For "éa", index 2 is one character, so the
  // shown offset is 3.
  for (std::size_t i = 0; i < std::min(index, value.size()); ++i) characters += isContinuation(value[i]) ? 0 : 1;
  return characters * kBulletBytes;
}

std::size_t TextTarget::textOffset(std::size_t shown) const {
  const std::string value = text();
  if (!isSecure()) return std::min(shown, value.size());
  // The inverse of shownOffset: in "éa", shown offset 3 is one character, and the loop stops at
  // byte 2, where "a" starts. An offset inside a bullet rounds down, and one past the last bullet
  // gives the text's size.
  std::size_t characters = shown / kBulletBytes, i = 0;
  for (; i < value.size(); ++i) {
    if (isContinuation(value[i])) continue;
    if (characters == 0) break;
    --characters;
  }
  return i;
}

Rect TextTarget::toBase(const Rect& r) const {
  const Rect box = textRect();
  // The layout's top is the box's visual top.
  const double top = view_->isFlipped() ? box.minY() + r.minY() : box.maxY() - r.maxY();
  return view_->convertRectTo(Rect(box.minX() + r.minX(), top, r.width(), r.height()), nullptr);
}

std::size_t TextTarget::indexAt(Point base) const {
  const Point p = view_->convertPoint(base, nullptr);
  const Rect box = textRect();
  const double y = view_->isFlipped() ? p.y - box.minY() : box.maxY() - p.y;
  const Point inBox{p.x - box.minX(), y};
  const std::size_t shown = area_ ? area_->indexAt(inBox) : layout().indexAt(inBox);
  // A placeholder is laid out while the text is empty: nothing to point into.
  return text().empty() ? 0 : textOffset(shown);
}

Rect TextTarget::caretRect(std::size_t index) const {
  const std::size_t shown = text().empty() ? 0 : shownOffset(index);
  return toBase(area_ ? area_->caretRectAt(shown) : layout().caretRectAt(shown));
}

std::vector<Rect> TextTarget::rangeRects(std::size_t begin, std::size_t end) const {
  std::vector<Rect> out;
  const std::size_t from = shownOffset(begin), to = shownOffset(end);
  for (const Rect& r : area_ ? area_->rangeRects(from, to) : layout().rangeRects(from, to)) out.push_back(toBase(r));
  return out;
}

Rect TextTarget::visibleRect() const { return view_->convertRectTo(view_->visibleRect(), nullptr); }

}  // namespace tavrin::platform::x11

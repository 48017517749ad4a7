/*
 * Implements buttons, checkboxes, radio buttons and a switch: their state, accessibility data,
 * measuring and drawing. A click moves to the next state first, then turns off the other radio
 * buttons of the group, and sends the action last, so the receiver already finds the new state. An
 * accessibility press takes the same path as a click. Measuring, drawing and the focus ring rely
 * on the same sizes and gaps, so a change to one of them usually concerns the others.
 */
#include "platform/ui/button.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/graphics.h"

namespace tavrin::platform {

namespace {
constexpr double kCheckboxSize = 14;
constexpr double kCheckboxGap = 4;
constexpr double kImageGap = 4;
// Rounds up but tolerates float noise: 17.2 becomes 18, and 18.0000001 stays 18.
double ceilPoint(double v) { return std::ceil(v - 1e-6); }

double bezelHeight(ControlSize s) {
  switch (s) {
    case ControlSize::small:
      return 18;
    case ControlSize::mini:
      return 15;
    case ControlSize::large:
      return 28;
    case ControlSize::regular:
      break;
  }
  return 21;
}
}  // namespace

Button::Button() { updateAccessibility(); }
Button::Button(std::string title) : title_(std::move(title)) { updateAccessibility(); }

std::shared_ptr<Button> Button::withTitle(std::string title, ActionTarget* target, std::string action) {
  auto b = std::make_shared<Button>(std::move(title));
  b->setTarget(target);
  b->setAction(std::move(action));
  return b;
}

std::shared_ptr<Button> Button::checkbox(std::string title, ActionTarget* target, std::string action) {
  auto b = withTitle(std::move(title), target, std::move(action));
  b->setButtonType(ButtonType::switchButton);
  return b;
}

std::shared_ptr<Button> Button::radioButton(std::string title, ActionTarget* target, std::string action) {
  auto b = withTitle(std::move(title), target, std::move(action));
  b->setButtonType(ButtonType::radio);
  return b;
}

std::shared_ptr<Button> Button::withImage(Image image, ActionTarget* target, std::string action) {
  // With an empty title updateAccessibility sets no label, so that is left to the caller.
  auto b = withTitle("", target, std::move(action));
  b->setImage(std::move(image));
  b->setImagePosition(ImagePosition::imageOnly);
  return b;
}

std::shared_ptr<Button> Button::withTitleAndImage(std::string title, Image image, ActionTarget* target,
                                                  std::string action) {
  auto b = withTitle(std::move(title), target, std::move(action));
  b->setImage(std::move(image));
  b->setImagePosition(ImagePosition::imageLeading);
  return b;
}

void Button::setTitle(std::string title) {
  title_ = std::move(title);
  // titleLayout prefers the attributed title, so an old one left in place would hide the new text.
  attributedTitle_.reset();
  updateAccessibility();
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void Button::setAttributedTitle(std::optional<AttributedText> t) {
  // The string is read before the text is moved away. Passing nothing drops the styling only: the
  // plain title stays.
  if (t) title_ = t->string();
  attributedTitle_ = std::move(t);
  updateAccessibility();
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void Button::setImage(std::optional<Image> image) {
  image_ = std::move(image);
  // Under noImage a new image would be neither measured nor drawn, so a visible position is chosen
  // by whether there is a title. A position already chosen is kept, and removing the image does
  // not reset it.
  if (image_ && imagePosition_ == ImagePosition::noImage) {
    imagePosition_ = title_.empty() ? ImagePosition::imageOnly : ImagePosition::imageLeading;
  }
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void Button::setImagePosition(ImagePosition p) {
  imagePosition_ = p;
  invalidateIntrinsicContentSize();
}

void Button::setBezelStyle(BezelStyle s) {
  bezelStyle_ = s;
  invalidateIntrinsicContentSize();
}

void Button::setBordered(bool b) {
  bordered_ = b;
  invalidateIntrinsicContentSize();
}

void Button::setButtonType(ButtonType t) {
  type_ = t;
  updateAccessibility();
  invalidateIntrinsicContentSize();
}

void Button::setState(ControlState s) {
  // Without allowsMixed_ a request for mixed turns into on, so state_ is not set to mixed here.
  if (s == ControlState::mixed && !allowsMixed_) s = ControlState::on;
  state_ = s;
  updateAccessibility();
  setNeedsDisplay();
}

void Button::setContentTintColor(std::optional<Color> c) {
  tint_ = std::move(c);
  setNeedsDisplay();
}

void Button::updateAccessibility() {
  auto& a = accessibility();
  a.isElement = true;
  switch (type_) {
    case ButtonType::switchButton:
      a.role = "checkBox";
      break;
    case ButtonType::radio:
      a.role = "radioButton";
      break;
    default:
      a.role = "button";
  }
  // Only types that hold a state report a value. For the others it is left as it was, even after a
  // change of type.
  if (isCheckboxOrRadio() || type_ == ButtonType::toggle || type_ == ButtonType::pushOnPushOff ||
      type_ == ButtonType::onOff) {
    a.value = state_ == ControlState::on ? "1" : state_ == ControlState::mixed ? "2" : "0";
  }
  // An empty title leaves the present label alone, so one set by the caller survives. With a
  // title, each title, type or state change writes the label again.
  if (!title_.empty()) a.label = title_;
}

// With mixed allowed, clicks go off, on, mixed, off; without it, off, on, off. A radio button
// clicked again stays on, and the remaining types keep their state.
ControlState Button::nextState() const {
  switch (type_) {
    case ButtonType::radio:
      return ControlState::on;
    case ButtonType::switchButton:
    case ButtonType::pushOnPushOff:
    case ButtonType::toggle:
    case ButtonType::onOff:
      if (state_ == ControlState::off) return ControlState::on;
      if (state_ == ControlState::on && allowsMixed_) return ControlState::mixed;
      return ControlState::off;
    default:
      return state_;
  }
}

void Button::performClick() {
  if (!isEnabled()) return;
  setState(nextState());
  if (type_ == ButtonType::radio && superview()) {
    // A radio group is the radio buttons with the same superview and the same action name; targets
    // are not compared. The others are switched off through setState, which sends no action, so
    // one click gives one action.
    for (auto& sib : superview()->subviews()) {
      auto* other = dynamic_cast<Button*>(sib.get());
      if (other && other != this && other->type_ == ButtonType::radio && other->action() == action()) {
        other->setState(ControlState::off);
      }
    }
  }
  sendAction();
}

bool Button::accessibilityPerformPress() {
  if (!isEnabled()) return false;
  performClick();
  // Reports that the press was accepted, not that somebody handled the action.
  return true;
}

TextLayout Button::titleLayout() const {
  if (attributedTitle_) return TextLayout(*attributedTitle_).setWraps(false);
  // The tint colours the title only on borderless buttons. An attributed title brings its own font
  // and colours and ignores the tint.
  return TextLayout(title_, font(), tint_ && !bordered_ ? *tint_ : ControlPalette::controlText()).setWraps(false);
}

Size Button::titleSize() const {
  // A zero size tells both measuring and drawing that there is no title to show.
  if (title_.empty() || imagePosition_ == ImagePosition::imageOnly) return {0, 0};
  Size s = titleLayout().size();
  return {ceilPoint(s.width), ceilPoint(s.height)};
}

Size Button::intrinsicContentSize() const {
  Size t = titleSize();
  Size img = image_ && imagePosition_ != ImagePosition::noImage ? image_->size() : Size{0, 0};
  double lineH = ceilPoint(font().lineHeight());
  if (isCheckboxOrRadio()) {
    // A title 50 wide gives 14 + 4 + 50 + 2 = 70. The last 2 make room for the box, which draw
    // places 1 point in from the left. Images are not counted here, and draw does not paint them
    // on these types.
    double w = kCheckboxSize + (t.width > 0 ? kCheckboxGap + t.width : 0) + 2;
    return {w, std::max(16.0, std::max(lineH, t.height))};
  }
  double contentW = t.width, contentH = std::max(t.height, img.height);
  bool vertical = imagePosition_ == ImagePosition::imageAbove || imagePosition_ == ImagePosition::imageBelow;
  // Side by side, a title of 40 and an image of 16 need 40 + 4 + 16 = 60. Stacked, the wider one
  // gives the width and the heights add up. Overlapping, the width stays that of the title.
  if (img.width > 0 && t.width > 0) {
    if (vertical) {
      contentW = std::max(t.width, img.width);
      contentH = t.height + kImageGap + img.height;
    } else if (imagePosition_ != ImagePosition::imageOverlaps) {
      contentW = t.width + kImageGap + img.width;
    }
  } else if (img.width > 0) {
    contentW = img.width;
  }
  if (!bordered_) return {ceilPoint(contentW), std::max(contentH, t.width > 0 ? lineH : 0.0)};
  // A content of 60 with a title becomes 84 wide. An image of 16 alone gets 28, which the minimum
  // raises to 32. The height is that of the bezel unless the content needs more: an image 24 high
  // gives 28 on a regular button.
  double padding = contentW > 0 && t.width > 0 ? 24 : 12;
  return {std::max(ceilPoint(contentW) + padding, 32.0), std::max(bezelHeight(controlSize()), contentH + 4)};
}

double Button::firstBaselineOffsetFromTop() const {
  TextLayout t = titleLayout();
  double h = t.size().height;
  // The title is centred vertically, so half the free height lies above its first line.
  return (frame().height() - h) / 2 + t.firstBaseline();
}

void Button::draw(GraphicsContext& context) {
  Rect b = bounds();
  context.save();
  if (!isEnabled()) context.setAlpha(0.5);
  bool on = state_ == ControlState::on;
  Color text = tint_ ? *tint_ : ControlPalette::controlText();
  if (isCheckboxOrRadio()) {
    // focusRingMask repeats this rectangle and its corner radius; change them together, or the
    // ring no longer fits the box.
    Rect box(b.minX() + 1, b.midY() - kCheckboxSize / 2, kCheckboxSize, kCheckboxSize);
    Path shape = type_ == ButtonType::radio ? Path::oval(box) : Path::roundedRect(box, 3);
    context.fill(shape, on ? ControlPalette::accent() : ControlPalette::control());
    context.stroke(shape, ControlPalette::separator(), 1);
    if (on && type_ == ButtonType::radio) context.fill(Path::oval(box.insetBy(4.5, 4.5)), Color::white());
    if (on && type_ == ButtonType::switchButton) {
      // In a flipped view y grows downwards. The sign keeps the tick's corner at the bottom in
      // both orientations.
      double down = isFlipped() ? 1 : -1;
      Path tick;
      tick.moveTo({box.minX() + 3.5, box.midY()})
          .lineTo({box.minX() + 6, box.midY() + 2.5 * down})
          .lineTo({box.maxX() - 3, box.midY() - 3.5 * down});
      tick.lineWidth = 1.8;
      tick.lineCap = LineCap::round;
      tick.lineJoin = LineJoin::round;
      context.stroke(tick, Color::white());
    }
    if (!title_.empty()) {
      TextLayout t = titleLayout();
      Size ts = t.size();
      t.draw(context, Rect(box.maxX() + kCheckboxGap, b.midY() - ts.height / 2, ts.width, ts.height));
    }
    // This branch returns early and needs its own restore, or the halved alpha of a disabled
    // button would carry over into later drawing.
    context.restore();
    return;
  }
  if (bordered_) {
    Path bezel = Path::roundedRect(b.insetBy(0.5, 0.5), 5);
    // An explicit bezel colour wins over the accent, so such a button shows neither being on nor
    // being highlighted through its fill.
    Color fill = bezelColor ? *bezelColor : (on || isHighlighted() ? ControlPalette::accent() : ControlPalette::control());
    context.fill(bezel, fill);
    context.stroke(bezel, ControlPalette::separator(), 1);
  }
  Size ts = titleSize();
  Size is = image_ && imagePosition_ != ImagePosition::noImage ? image_->size() : Size{0, 0};
  double totalW = ts.width + (is.width > 0 && ts.width > 0 ? kImageGap : 0) + is.width;
  // Image and title are centred as one group. In a width of 100, an image of 16 and a title of 40
  // take 60: the image covers x 20 to 36, the title 40 to 80.
  double x = b.midX() - totalW / 2;
  if (is.width > 0) {
    // A template image is drawn in the tint or text colour, another one in its own colours.
    Rect ir(x, b.midY() - is.height / 2, is.width, is.height);
    (image_->isTemplate() ? image_->tinted(text) : *image_).draw(context, ir);
    x += is.width + (ts.width > 0 ? kImageGap : 0);
  }
  if (ts.width > 0) titleLayout().draw(context, Rect(x, b.midY() - ts.height / 2, ts.width, ts.height));
  context.restore();
}

Path Button::focusRingMask() const {
  const Rect b = bounds();
  if (isCheckboxOrRadio()) {
    Rect box(b.minX() + 1, b.midY() - kCheckboxSize / 2, kCheckboxSize, kCheckboxSize);
    return type_ == ButtonType::radio ? Path::oval(box) : Path::roundedRect(box, 3);
  }
  // The ring follows the bezel's corners. A borderless button, or one whose layer has its own
  // corner radius, is left to Control.
  if (bordered_ && !(wantsLayer() && layerStyle().cornerRadius > 0)) return Path::roundedRect(b, 5);
  return Control::focusRingMask();
}

Switch::Switch() {
  setFrame(Rect(0, 0, 38, 22));
  accessibility().role = "checkBox";
  accessibility().subrole = "switch";
  accessibility().isElement = true;
  accessibility().value = "0";
}

void Switch::setState(ControlState s) {
  // A switch has two positions, so mixed counts as on.
  state_ = s == ControlState::off ? ControlState::off : ControlState::on;
  accessibility().value = state_ == ControlState::on ? "1" : "0";
  setNeedsDisplay();
}

void Switch::performClick() {
  if (!isEnabled()) return;
  // The state changes before the action is sent, so the receiver reads the new position.
  setState(state_ == ControlState::on ? ControlState::off : ControlState::on);
  sendAction();
}

bool Switch::accessibilityPerformPress() {
  if (!isEnabled()) return false;
  performClick();
  return true;
}

Path Switch::focusRingMask() const { return Path::roundedRect(bounds(), bounds().height() / 2); }

void Switch::draw(GraphicsContext& context) {
  Rect r = bounds().insetBy(0.5, 0.5);
  bool on = state_ == ControlState::on;
  context.save();
  if (!isEnabled()) context.setAlpha(0.5);
  // The colour holds a light and a dark variant, so a single static serves both appearances.
  static const Color offTrack = Color::dynamic(Color::srgb(0, 0, 0, 0.12), Color::srgb(1, 1, 1, 0.2));
  context.fill(Path::roundedRect(r, r.height() / 2), on ? ControlPalette::accent() : offTrack);
  // The knob keeps 2 points of track around it. In bounds of 38 by 22 the track is 37 by 21 and
  // the knob 17 wide; its left edge is at 2.5 when off and 18.5 when on.
  double d = r.height() - 4;
  double x = on ? r.maxX() - d - 2 : r.minX() + 2;
  Path knob = Path::oval(Rect(x, r.minY() + 2, d, d));
  context.fill(knob, Color::white());
  context.stroke(knob, Color::srgb(0, 0, 0, 0.12), 0.5);
  context.restore();
}

}  // namespace tavrin::platform

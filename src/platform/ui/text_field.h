// TextField: a label or an editable field. Labels are not bordered, have no
// background and are not editable; a wrapping label breaks its text at word
// boundaries to the width it is given, and its intrinsic height follows that
// width (the layout solves it again at the width it got). Text is measured
// with the pinned fonts; a label is its text's width plus 2 points of
// padding on each side and its line height tall; a bezeled field is 6 points
// taller and has no intrinsic width. An attributed value, when set, is what
// is measured and drawn; the string value is its plain text.
// Laid-out text is kept per content width until the text or an attribute
// that shapes it changes, so layout measures a label once per width and
// drawing reuses the same Pango layout.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/control.h"

namespace tavrin::platform {

enum class LineBreakMode { byWordWrapping, byCharWrapping, byClipping, byTruncatingHead, byTruncatingTail,
                           byTruncatingMiddle };

class TextField : public Control {
 public:
  static constexpr double kHorizontalPadding = 2;
  static constexpr double kBezelExtraHeight = 6;

  TextField();
  explicit TextField(std::string text);

  static std::shared_ptr<TextField> labelWithString(std::string text);
  static std::shared_ptr<TextField> wrappingLabelWithString(std::string text);
  static std::shared_ptr<TextField> labelWithAttributedString(AttributedText text);
  // An editable, bezeled field.
  static std::shared_ptr<TextField> textFieldWithString(std::string text);

  void setStringValue(std::string value) override;
  void setFont(Font font) override;
  const std::optional<AttributedText>& attributedStringValue() const { return attributed_; }
  void setAttributedStringValue(AttributedText text);

  const std::optional<std::string>& placeholderString() const { return placeholder_; }
  void setPlaceholderString(std::optional<std::string> p);
  const Color& textColor() const { return textColor_; }
  void setTextColor(Color c);
  const std::optional<Color>& backgroundColor() const { return background_; }
  void setBackgroundColor(std::optional<Color> c);
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool d);
  bool isBordered() const { return bordered_; }
  void setBordered(bool b);
  bool isBezeled() const { return bezeled_; }
  void setBezeled(bool b);
  bool isEditable() const { return editable_; }
  void setEditable(bool e) { editable_ = e; }
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool s) { selectable_ = s; }
  virtual bool isSecure() const { return false; }

  LineBreakMode lineBreakMode() const { return lineBreak_; }
  void setLineBreakMode(LineBreakMode m);
  int maximumNumberOfLines() const { return maxLines_; }
  void setMaximumNumberOfLines(int n);
  double preferredMaxLayoutWidth() const { return preferredMax_; }
  void setPreferredMaxLayoutWidth(double w);
  bool usesSingleLineMode() const { return singleLine_; }
  void setUsesSingleLineMode(bool s);
  // Whether the text wraps (wrapping labels and multi-line fields).
  bool wraps() const { return wraps_; }
  void setWraps(bool w);
  bool isWrapping() const;

  // The user typed: sets the value, then tells onTextChange.
  void userDidEdit(std::string text);
  std::function<void(TextField&)> onTextChange;

  Size intrinsicContentSize() const override;
  bool hasHeightForWidth() const override;
  double heightForWidth(double width) const override;
  double firstBaselineOffsetFromTop() const override;
  double lastBaselineOffsetFromBottom() const override;
  bool acceptsFirstResponder() const override { return isEnabled() && (editable_ || selectable_); }
  bool isKeyViewCandidate() const override { return isEnabled() && editable_; }
  void draw(GraphicsContext& context) override;

  // The layout used to measure and draw the text at a content width
  // (<= 0: unlimited).
  TextLayout textLayout(double width) const;
  // Where the text is drawn: the bounds less the padding and the bezel.
  Rect textRect() const;
  // The text shown: bullets for secure fields.
  virtual std::string displayString() const { return stringValue(); }

 private:
  double verticalInset() const { return bezeled_ || bordered_ ? kBezelExtraHeight / 2 : 0; }
  // The kept layout at a content width (made on first use).
  const TextLayout& layoutAt(double width) const;
  // The text or an attribute that shapes it changed: drops the kept layouts.
  void textChanged();

  struct KeptLayout {
    double width;
    std::shared_ptr<TextLayout> layout;
  };
  mutable std::vector<KeptLayout> kept_;
  mutable TextAlignment keptAlignment_ = TextAlignment::natural;

  std::optional<AttributedText> attributed_;
  std::optional<std::string> placeholder_;
  Color textColor_ = ControlPalette::label();
  std::optional<Color> background_;
  bool drawsBackground_ = false;
  bool bordered_ = false;
  bool bezeled_ = false;
  bool editable_ = false;
  bool selectable_ = false;
  LineBreakMode lineBreak_ = LineBreakMode::byClipping;
  int maxLines_ = 0;
  double preferredMax_ = 0;
  bool singleLine_ = false;
  bool wraps_ = false;
};

class SecureTextField : public TextField {
 public:
  SecureTextField();
  bool isSecure() const override { return true; }
  std::string displayString() const override;
};

}  // namespace tavrin::platform

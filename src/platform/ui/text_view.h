// TextView: a multi-line text area (usually inside a scroll view) with a
// string, editable and selectable flags, a font, colours and an inset. Its
// height follows its width so a document view grows with its text: as the
// document of a clip view it is as wide as the clip view and as tall as its
// text, and at least its minimum height and the clip view's.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/control.h"

namespace tavrin::platform {

class TextView : public View {
 public:
  TextView();

  const std::string& string() const { return text_; }
  void setString(std::string s);
  // The user typed: sets the string, then tells onTextChange.
  void userDidEdit(std::string s);
  std::function<void(TextView&)> onTextChange;

  bool isEditable = true;
  bool isSelectable = true;
  bool isRichText = false;
  bool drawsBackground = true;
  Font font = Font::system(Font::kSystemSize);
  Color textColor = ControlPalette::label();
  std::optional<Color> backgroundColor;
  Size textContainerInset{0, 0};

  void setMinimumHeight(double height) { minimumHeight_ = height; }
  bool acceptsFirstResponder() const override { return isEditable || isSelectable; }
  bool isKeyViewCandidate() const override { return isEditable; }
  bool hasHeightForWidth() const override { return true; }
  double heightForWidth(double width) const override;
  void draw(GraphicsContext& context) override;
  void layout() override;

  // Where the text is drawn (the bounds less the inset) and its layout there.
  Rect textRect() const;
  TextLayout textLayout() const;

 private:
  std::string text_;
  double minimumHeight_ = 0;
};

}  // namespace tavrin::platform

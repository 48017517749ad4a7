// ImageView: shows an image (often a named symbol) scaled into its bounds;
// template images take the content tint colour (or the label colour).
// Its intrinsic size is the image's size.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/image.h"

namespace tavrin::platform {

enum class ImageAlignment { center, top, bottom, left, right };

class ImageView : public View {
 public:
  ImageView();
  explicit ImageView(std::optional<Image> image);
  // A view showing the named symbol; empty when the name is unknown.
  static std::shared_ptr<ImageView> withSymbol(const std::string& name, double pointSize = 13,
                                               FontWeight weight = FontWeight::regular);

  const std::optional<Image>& image() const { return image_; }
  void setImage(std::optional<Image> image);
  ImageScaling imageScaling = ImageScaling::proportionallyDown;
  ImageAlignment imageAlignment = ImageAlignment::center;
  const std::optional<Color>& contentTintColor() const { return tint_; }
  void setContentTintColor(std::optional<Color> c);
  bool isEditable = false;

  // Where the image is drawn inside the bounds.
  Rect imageRect() const;
  Size intrinsicContentSize() const override;
  void draw(GraphicsContext& context) override;

 private:
  std::optional<Image> image_;
  std::optional<Color> tint_;
};

}  // namespace tavrin::platform

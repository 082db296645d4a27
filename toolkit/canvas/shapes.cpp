/*
 * Holds the drawable leaves' properties under the shared canvas lock, measures text and decodes
 * pictures on demand. The property setters only store their value, so a caller that wants the
 * change drawn follows them with Refresh. PlacementIn relies on Decoded, whose first call does the
 * reading and whose later calls return the kept result.
 */
#include "toolkit/canvas/shapes.h"

#include <stb/stb_image.h>

#include <utility>

#include "toolkit/driver/app.h"
#include "toolkit/text/font_cache.h"

namespace toolkit {

Rgba Rectangle::FillColor() const {
  Guard g(lock());
  return fill_;
}

void Rectangle::SetFillColor(Rgba fill) {
  Guard g(lock());
  fill_ = fill;
}

Rgba Circle::FillColor() const {
  Guard g(lock());
  return fill_;
}

void Circle::SetFillColor(Rgba fill) {
  Guard g(lock());
  fill_ = fill;
}

Text::Text(std::string text, Rgba color) : text_(std::move(text)), color_(color) {}

std::string Text::Content() const {
  Guard g(lock());
  return text_;
}

void Text::SetText(std::string text) {
  Guard g(lock());
  text_ = std::move(text);
}

Rgba Text::Color() const {
  Guard g(lock());
  return color_;
}

void Text::SetColor(Rgba color) {
  Guard g(lock());
  color_ = color;
}

float Text::TextSize() const {
  Guard g(lock());
  return textSize_;
}

void Text::SetTextSize(float size) {
  Guard g(lock());
  textSize_ = size;
}

TextStyle Text::Style() const {
  Guard g(lock());
  return style_;
}

void Text::SetStyle(TextStyle style) {
  Guard g(lock());
  style_ = style;
}

TextAlign Text::Alignment() const {
  Guard g(lock());
  return align_;
}

void Text::SetAlignment(TextAlign align) {
  Guard g(lock());
  align_ = align;
}

// Measured afresh on each call, so a changed text, style or theme counts at once. An empty text
// skips measuring and gives a default extent.
Extent Text::MinSize() const {
  Guard g(lock());
  if (text_.empty()) return {};
  const Theme& theme = currentTheme();
  float size = textSize_ > 0 ? textSize_ : theme.Size("text");
  return fontCache().measure(text_, size, style_, theme);
}

std::shared_ptr<Picture> Picture::FromFile(std::string path) {
  auto picture = std::make_shared<Picture>();
  // Copies the path into the name before the next line moves it away.
  picture->name_ = path;
  picture->path_ = std::move(path);
  return picture;
}

std::shared_ptr<Picture> Picture::FromBytes(std::string name, std::vector<uint8_t> bytes) {
  auto picture = std::make_shared<Picture>();
  picture->name_ = std::move(name);
  picture->bytes_ = std::move(bytes);
  return picture;
}

FillMode Picture::Fill() const {
  Guard g(lock());
  return fill_;
}

void Picture::SetFill(FillMode mode) {
  Guard g(lock());
  fill_ = mode;
}

// The lock is held through the decoding, so threads that ask at the same time wait and the work is
// done once.
std::shared_ptr<const Image> Picture::Decoded() const {
  Guard g(lock());
  if (decodeTried_) return image_;
  // Set before the attempt so that a failure is remembered too; later calls then return the null
  // image_ without reading or logging again.
  decodeTried_ = true;
  int w = 0, h = 0, channels = 0;
  // An empty path selects the in-memory bytes. The final 4 makes the decoder deliver four channels
  // whatever the source has, which the pixel copy below counts on.
  stbi_uc* data = path_.empty()
                      ? stbi_load_from_memory(bytes_.data(), static_cast<int>(bytes_.size()), &w, &h, &channels, 4)
                      : stbi_load(path_.c_str(), &w, &h, &channels, 4);
  if (data == nullptr) {
    logError("cannot read picture " + name_ + ": " + stbi_failure_reason());
    return nullptr;
  }
  auto image = std::make_shared<Image>();
  image->width = w;
  image->height = h;
  // Widening to size_t first keeps the byte count from overflowing int. The pixels are copied, so
  // the decoder's buffer can be freed right after.
  image->pixels.assign(data, data + static_cast<size_t>(w) * h * 4);
  stbi_image_free(data);
  image_ = std::move(image);
  return image_;
}

Rect Picture::PlacementIn(Extent box) const {
  auto image = Decoded();
  // Without a usable image the whole box is returned, which also keeps zero dimensions out of the
  // divisions below.
  if (!image || Fill() == FillMode::Stretch || image->width == 0 || image->height == 0) return {{0, 0}, box};
  // The smaller ratio makes both sides fit: a 200 by 100 image in a 100 by 100 box scales by 0.5
  // to 100 by 50 and is centred at (0, 25).
  float scale = std::min(box.Width / image->width, box.Height / image->height);
  Extent drawn{image->width * scale, image->height * scale};
  return {{(box.Width - drawn.Width) / 2, (box.Height - drawn.Height) / 2}, drawn};
}

}  // namespace toolkit

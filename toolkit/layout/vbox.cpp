/*
 * Places visible objects in a column and computes the smallest box that holds them; both passes
 * skip and pad by the same rules, so a container given MinSize is exactly as high as what Arrange
 * places.
 */
#include "toolkit/driver/app.h"
#include "toolkit/layout/layout.h"

namespace toolkit {

void VBoxLayout::Arrange(const std::vector<CanvasObjectPtr>& objects, Extent size) {
  float padding = currentTheme().Size("padding");
  float y = 0;
  bool first = true;
  for (const auto& object : objects) {
    if (!object->Visible()) continue;
    // Padding goes before each visible object but the first, so heights 10 and 20 with padding 4
    // put the second at y 14.
    if (!first) y += padding;
    first = false;
    float height = object->MinSize().Height;
    object->Move({0, y});
    object->Resize({size.Width, height});
    y += height;
  }
}

Extent VBoxLayout::MinSize(const std::vector<CanvasObjectPtr>& objects) const {
  float padding = currentTheme().Size("padding");
  Extent total;
  bool first = true;
  for (const auto& object : objects) {
    if (!object->Visible()) continue;
    Extent min = object->MinSize();
    if (!first) total.Height += padding;
    first = false;
    total.Height += min.Height;
    if (min.Width > total.Width) total.Width = min.Width;
  }
  return total;
}

std::shared_ptr<Layout> NewVBoxLayout() { return std::make_shared<VBoxLayout>(); }

}  // namespace toolkit

/*
 * Groups child objects and hands their placement to an optional layout. Adding, resizing and
 * refreshing arrange the children again, working on a copy of the list so the canvas lock is not
 * held by the container during the layout call.
 */
#include "toolkit/canvas/container.h"

#include <utility>

namespace toolkit {

Container::Container(std::shared_ptr<Layout> layout, std::vector<CanvasObjectPtr> objects)
    : layout_(std::move(layout)), objects_(std::move(objects)) {}

void Container::Add(CanvasObjectPtr object) {
  {
    Guard g(lock());
    objects_.push_back(std::move(object));
  }
  if (layout_) layout_->Arrange(Objects(), Size());
  requestRedraw();
}

void Container::RemoveAll() {
  {
    Guard g(lock());
    objects_.clear();
  }
  requestRedraw();
}

std::vector<CanvasObjectPtr> Container::Objects() const {
  Guard g(lock());
  return objects_;
}

void Container::Resize(Extent size) {
  CanvasObject::Resize(size);
  // Runs even when the size is unchanged and the base call returned early.
  if (layout_) layout_->Arrange(Objects(), size);
}

Extent Container::MinSize() const {
  auto objects = Objects();
  if (layout_) return layout_->MinSize(objects);
  Extent extent;
  // Hidden children take no room. Children at (10, 5) sized 20 by 10 and at (0, 0) sized 15 by 30
  // need 30 by 30.
  for (const auto& object : objects) {
    if (!object->Visible()) continue;
    Point p = object->Position();
    Extent s = object->Size();
    extent = extent.max({p.X + s.Width, p.Y + s.Height});
  }
  return extent;
}

void Container::Refresh() {
  if (layout_) layout_->Arrange(Objects(), Size());
  requestRedraw();
}

std::shared_ptr<Container> NewWithoutLayout(std::vector<CanvasObjectPtr> objects) {
  return std::make_shared<Container>(nullptr, std::move(objects));
}

std::shared_ptr<Container> NewVBox(std::vector<CanvasObjectPtr> objects) {
  auto box = std::make_shared<Container>(NewVBoxLayout(), std::move(objects));
  return box;
}

}  // namespace toolkit

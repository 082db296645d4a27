/*
 * Builds a button out of canvas objects that place themselves. Append collects them, and both size
 * queries return the extent of the rectangle enclosing the current items, so nothing is moved or
 * resized here. Keyboard and pointer input meet in Tapped, which runs the callback unless the
 * button is disabled. Items must be appended before the renderer is first made, because it draws
 * the list it got then, while sizes are measured from the live one.
 */
#include "toolkit/widget/multipart_button.h"

#include <algorithm>

namespace toolkit {

Rect MergeRects(const std::vector<Rect>& rects) {
  if (rects.empty()) return {};
  // Starting from the first rectangle instead of zero keeps the origin out of the result: (10,10)
  // sized 20x20 and (40,5) sized 10x10 merge to position (10,5) and size 40x25.
  float left = rects[0].Pos.X, top = rects[0].Pos.Y;
  float right = left + rects[0].Size.Width, bottom = top + rects[0].Size.Height;
  for (const Rect& r : rects) {
    left = std::min(left, r.Pos.X);
    top = std::min(top, r.Pos.Y);
    right = std::max(right, r.Pos.X + r.Size.Width);
    bottom = std::max(bottom, r.Pos.Y + r.Size.Height);
  }
  return {{left, top}, {right - left, bottom - top}};
}

Rect MergeRectsCanvasObjects(const std::vector<CanvasObjectPtr>& objects) {
  std::vector<Rect> rects;
  rects.reserve(objects.size());
  for (const auto& object : objects) rects.push_back({object->Position(), object->Size().max(object->MinSize())});
  return MergeRects(rects);
}

namespace {

class MultipartButtonRenderer : public WidgetRenderer {
 public:
  MultipartButtonRenderer(std::vector<CanvasObjectPtr> objects, MultipartButton* btn)
      : objects_(std::move(objects)), btn_(btn) {}
  void Destroy() override {}
  // Items keep their own positions and sizes.
  void Layout(Extent) override {}
  Extent MinSize() const override { return MergeRectsCanvasObjects(btn_->Items()).Size; }
  std::vector<CanvasObjectPtr> Objects() const override { return objects_; }
  void Refresh() override { requestRedraw(); }

 private:
  std::vector<CanvasObjectPtr> objects_;
  MultipartButton* btn_;
};

}  // namespace

void MultipartButton::Append(CanvasObjectPtr item) {
  Guard g(lock());
  items_.push_back(std::move(item));
}

std::vector<CanvasObjectPtr> MultipartButton::Items() const {
  Guard g(lock());
  return items_;
}

Extent MultipartButton::MinSize() const { return MergeRectsCanvasObjects(Items()).Size; }

Extent MultipartButton::Size() const { return MergeRectsCanvasObjects(Items()).Size; }

CursorKind MultipartButton::Cursor() const { return Disabled() ? CursorKind::Default : CursorKind::Pointer; }

void MultipartButton::Tapped(const PointEvent&) {
  if (Disabled() || !OnTapped) return;
  OnTapped();
}

void MultipartButton::TypedKey(const KeyEvent& key) {
  if (key.Name == "Space") Tapped({});
}

void MultipartButton::TypedRune(char32_t) {}

void MultipartButton::FocusGained() {
  {
    Guard g(lock());
    focused_ = true;
  }
  // Called after the guard's scope has ended, so the lock taken above is not held while the
  // renderer works.
  Refresh();
}

void MultipartButton::FocusLost() {
  {
    Guard g(lock());
    focused_ = false;
  }
  Refresh();
}

void MultipartButton::MouseIn(const PointEvent&) {
  Guard g(lock());
  hovered_ = true;
}

void MultipartButton::MouseMoved(const PointEvent&) {}

void MultipartButton::MouseOut() {
  Guard g(lock());
  hovered_ = false;
}

bool MultipartButton::IsGray() const { return Disabled(); }

std::unique_ptr<WidgetRenderer> MultipartButton::CreateRenderer() {
  return std::make_unique<MultipartButtonRenderer>(Items(), this);
}

bool MultipartButton::hovered() const {
  Guard g(lock());
  return hovered_;
}

bool MultipartButton::focused() const {
  Guard g(lock());
  return focused_;
}

}  // namespace toolkit

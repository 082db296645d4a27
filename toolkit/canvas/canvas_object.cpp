/*
 * Keeps an object's place, size, minimum and visibility under the toolkit-wide recursive canvas
 * lock. Move, Resize, Show and Hide return early when nothing changes, and otherwise release the
 * lock before asking for a redraw.
 */
#include "toolkit/canvas/canvas_object.h"

namespace toolkit {

Point CanvasObject::Position() const {
  Guard g(lock());
  return position_;
}

Extent CanvasObject::Size() const {
  Guard g(lock());
  return size_;
}

bool CanvasObject::Visible() const {
  Guard g(lock());
  return !hidden_;
}

void CanvasObject::Move(Point position) {
  {
    Guard g(lock());
    if (position_ == position) return;
    position_ = position;
  }
  requestRedraw();
}

void CanvasObject::Resize(Extent size) {
  {
    Guard g(lock());
    if (size_ == size) return;
    size_ = size;
  }
  requestRedraw();
}

Extent CanvasObject::MinSize() const {
  Guard g(lock());
  return minSize_;
}

// Asks for no redraw, since the minimum is only stored here and leaves place and size untouched.
void CanvasObject::SetMinSize(Extent size) {
  Guard g(lock());
  minSize_ = size;
}

void CanvasObject::Show() {
  {
    Guard g(lock());
    if (!hidden_) return;
    hidden_ = false;
  }
  requestRedraw();
}

void CanvasObject::Hide() {
  {
    Guard g(lock());
    if (hidden_) return;
    hidden_ = true;
  }
  requestRedraw();
}

void CanvasObject::Refresh() { requestRedraw(); }

}  // namespace toolkit
